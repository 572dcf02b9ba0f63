// Stable ordering by index, for lists whose items are costly to move: sort
// the indices, then move each item once.
#pragma once

#include <utility>

#include "support/vector.h"

namespace zarvo::soundtrack {

// The indices 0 .. count - 1 ordered by `less(a, b)`; equal items keep their
// order. Bottom-up merge sort: O(n log n) for folders of thousands of files.
template <typename Less>
Vector<usize> stable_order(usize count, Less less) {
    Vector<usize> order;
    Vector<usize> merged;
    order.reserve(count);
    merged.reserve(count);
    for (usize i = 0; i < count; ++i) {
        order.push(i);
        merged.push(i);
    }
    for (usize width = 1; width < count; width *= 2) {
        // Every index stays below `count`, the size of both lists: the merge
        // works on their storage directly.
        usize const* from = order.data();
        usize* to = merged.data();
        for (usize low = 0; low < count; low += 2 * width) {
            usize middle = low + width < count ? low + width : count;
            usize high = low + 2 * width < count ? low + 2 * width : count;
            usize left = low, right = middle, out = low;
            while (left < middle && right < high)
                to[out++] = less(from[right], from[left]) ? from[right++] : from[left++];
            while (left < middle) to[out++] = from[left++];
            while (right < high) to[out++] = from[right++];
        }
        std::swap(order, merged);
    }
    return order;
}

}  // namespace zarvo::soundtrack
