/*
 * Takes stock of the current process: its threads, its open handles by number, type or full
 * description, and the module heap figures. The handle functions share one probing loop,
 * for_each_handle, and differ only in the visitor they pass to it. Nothing is kept between calls
 * apart from looked-up system functions, so each result is a new reading that other running
 * threads may change while it is taken.
 */
#include "process_counts.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <map>

namespace zarvo::win_host {

int process_threads() {
    // A thread snapshot covers the whole system whatever process id is passed, which is why the
    // loop below compares each owner. On failure the result is -1, which cannot be mistaken for a
    // count.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is filled in beforehand.
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return count;
}

// Handle values are small multiples of 4, handed out lowest first: the
// search ends 1024 values past the last handle found.
template <typename Visit>
void for_each_handle(Visit visit) {
    std::uintptr_t last = 0;
    // With the last handle found at 400, probing goes on up to 4492. Each further handle moves
    // that end along, and the first 4096 values are tried even if none is found.
    for (std::uintptr_t value = 4; value < last + 4096 || value < 4096; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) == 0) continue;
        last = value;
        visit(reinterpret_cast<HANDLE>(value));
    }
}

int process_handles() {
    int count = 0;
    for_each_handle([&](HANDLE) { ++count; });
    return count;
}

namespace {

using QueryObjectFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);

// An object's type (what = 2) or name (what = 1) as NtQueryObject gives it.
std::string object_text(HANDLE handle, int what) {
    // Matches the layout of the counted string that the query writes at the start of the buffer;
    // its text pointer leads to characters stored later in the same buffer.
    struct CountedText {
        USHORT length;
        USHORT capacity;
        wchar_t* text;
    };
    static auto const query = reinterpret_cast<QueryObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    alignas(8) unsigned char buffer[2048] = {};
    // A failed query, including one whose answer does not fit the buffer, gives "?" so that the
    // handle still appears in the results.
    if (query == nullptr || query(handle, what, buffer, sizeof buffer, nullptr) < 0) return "?";
    auto const* text = reinterpret_cast<CountedText const*>(buffer);
    std::string out;
    // length counts bytes, not characters: "Event" has length 10 and gives 5 characters. An
    // unnamed object gives an empty string.
    for (USHORT i = 0; i < text->length / 2 && text->text != nullptr; ++i) out += char(text->text[i]);
    return out;
}

}  // namespace

std::map<std::string, int> handle_kinds() {
    std::map<std::string, int> kinds;
    for_each_handle([&](HANDLE handle) { ++kinds[object_text(handle, 2)]; });
    return kinds;
}

std::map<std::uintptr_t, std::string> handle_list() {
    std::map<std::uintptr_t, std::string> list;
    for_each_handle([&](HANDLE handle) {
        std::string type = object_text(handle, 2);
        std::string what = type + " " + object_text(handle, 1);
        if (type == "Thread") {
            // Wine names its own threads.
            using DescriptionFn = HRESULT(WINAPI*)(HANDLE, wchar_t**);
            static auto const description = reinterpret_cast<DescriptionFn>(reinterpret_cast<void*>(
                GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "GetThreadDescription")));
            wchar_t* name = nullptr;
            what += "id " + std::to_string(GetThreadId(handle));
            // A thread handle becomes signalled when its thread ends, so a wait of 0 ms tests that
            // without blocking.
            what += WaitForSingleObject(handle, 0) == WAIT_OBJECT_0 ? " (ended)" : " (running)";
            // Where it started: the module that holds its start address.
            using QueryThreadFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
            static auto const query_thread = reinterpret_cast<QueryThreadFn>(reinterpret_cast<void*>(
                GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
            void* start = nullptr;
            constexpr int kStartAddress = 9;
            HMODULE owner = nullptr;
            wchar_t owner_name[MAX_PATH] = L"?";
            // A start address of 0x7ff600001234 in a module based at 0x7ff600000000 is shown as
            // that module's path and +0x1234. If no module holds the address, the name stays "?"
            // and owner stays null, so the offset is the address itself. The lookup adds no
            // reference to the module, so there is none to release.
            if (query_thread != nullptr && query_thread(handle, kStartAddress, &start, sizeof start, nullptr) >= 0 &&
                GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   static_cast<LPCWSTR>(start), &owner))
                GetModuleFileNameW(owner, owner_name, MAX_PATH);
            what += " from ";
            for (wchar_t const* c = owner_name; *c != 0; ++c) what += char(*c);
            char offset[32];
            std::snprintf(offset, sizeof offset, " +%#llx",
                          static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(start) -
                                                          reinterpret_cast<std::uintptr_t>(owner)));
            what += offset;
            if (description != nullptr && description(handle, &name) >= 0 && name != nullptr) {
                what += " \"";
                for (wchar_t const* c = name; *c != 0; ++c) what += char(*c);
                what += "\"";
                // GetThreadDescription allocates the string and leaves the caller to free it.
                LocalFree(name);
            }
        }
        list[reinterpret_cast<std::uintptr_t>(handle)] = what;
    });
    return list;
}

std::string describe(std::map<std::string, int> const& kinds) {
    std::string out;
    // Three Event and two File handles give "Event 3, File 2"; an empty map gives an empty string.
    for (auto const& [name, count] : kinds) out += (out.empty() ? "" : ", ") + name + " " + std::to_string(count);
    return out;
}

// Braces fix the order from left to right, so the heap is read first. The thread snapshot is
// closed again before handles are counted, so it does not add to that number.
ProcessCounts process_counts() { return {module_heap(), process_threads(), process_handles()}; }

std::string describe(ProcessCounts const& c) {
    return "heap " + std::to_string(c.heap.blocks) + " blocks / " + std::to_string(c.heap.bytes) + " bytes, " +
           std::to_string(c.threads) + " threads, " + std::to_string(c.handles) + " handles";
}

}  // namespace zarvo::win_host
