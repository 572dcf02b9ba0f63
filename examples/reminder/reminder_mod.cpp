// Reminder: an example Zarvo mod. Every few minutes of play it shows
// "Reminder: time for a break" in the game's notification feed.
//
// It shows each piece a mod usually needs: identity, settings read at start
// and saved when changed, actions with and without a default hotkey, a menu
// page, a start hook that schedules a repeating timer, an unload hook, and
// an event on the cross-mod bus that it publishes and hears itself.
// All callbacks share one state object through counted references.
#include "zarvo.h"

namespace zarvo {

// The framework needs the id and version before the mod defines itself: they
// name the log file and the mod's folder (mods\zarvo-reminder\).
ModPackage const& linked_mod_package() {
    static constexpr ModPackage package{"zarvo-reminder", "1.0.0"};
    return package;
}

namespace {

constexpr u64 kCheckEveryMs = 1000;
constexpr u64 kIntervalSteps[] = {5, 10, 15, 30, 45, 60, 90, 120};
constexpr u64 kDefaultIntervalMin = 30;
constexpr u64 kMaxIntervalMin = 240;

struct Reminder : RefCounted {
    bool enabled = true;
    u64 interval_min = kDefaultIntervalMin;
    u64 last_reminder_ms = 0;
    u64 shown = 0;
};

// Both readers (the definition's, which warns about bad values, and the
// context's at run time) have the same three functions.
template <typename Reader>
void read_settings(Reminder& state, Reader& settings) {
    if (Optional<bool> on = settings.read_flag("enabled")) state.enabled = *on;
    if (Optional<u64> minutes = settings.read_number("interval_min"))
        state.interval_min = *minutes == 0 ? 1 : (*minutes > kMaxIntervalMin ? kMaxIntervalMin : *minutes);
}

// Writes both values into the changed settings, then the file: the next
// start reads mods\zarvo-reminder\settings.toml on top of zarvo.toml.
void save_settings(Reminder const& state, ModContext& context) {
    (void)context.write_flag_setting("enabled", state.enabled);
    (void)context.write_number_setting("interval_min", state.interval_min);
    (void)context.save_settings();  // a failure is logged; the next save writes everything again
}

void remind(Reminder& state, ModContext& context) {
    state.last_reminder_ms = context.now_ms();
    ++state.shown;
    log_format("reminder: break reminder {} after {} min", state.shown, state.interval_min);
    (void)context.notify("Reminder: time for a break");
    // Every mod on the bus hears of it, this one included.
    Value values[] = {Value::integer(static_cast<i64>(state.shown)), Value::integer(static_cast<i64>(state.interval_min))};
    (void)context.publish_event("break_reminder", values);
}

// What a subscriber to "break_reminder" receives: the count and the interval.
ErrorOr<void> heard_reminder(ModContext&, BusEvent const& event) {
    if (event.values.size() != 2 || event.values[0].kind() != Value::Kind::Integer ||
        event.values[1].kind() != Value::Kind::Integer)
        return Error::invalid_argument("two whole numbers");
    log_format("reminder: heard `{}` from {}: reminder {} after {} min", event.name.view(), event.publisher.view(),
               event.values[0].as_integer(), event.values[1].as_integer());
    return {};
}

void toggle(Reminder& state, ModContext& context) {
    state.enabled = !state.enabled;
    state.last_reminder_ms = context.now_ms();  // a fresh countdown when switched on
    save_settings(state, context);
    (void)context.notify(state.enabled ? StringView("Reminder: ON") : StringView("Reminder: OFF"));
}

// The next step of the interval list, round to the first after the last.
void longer_interval(Reminder& state, ModContext& context) {
    u64 next = kIntervalSteps[0];
    for (u64 step : kIntervalSteps) {
        if (step > state.interval_min) {
            next = step;
            break;
        }
    }
    state.interval_min = next;
    save_settings(state, context);
    (void)context.notify(format("Reminder: every {} min", next).view());
}

// The menu page: one toggle and two buttons. Rows are rebuilt from the state
// after every event, so the page always shows the current values.
enum Row : u64 { kEnabledRow, kIntervalRow, kNowRow };

Vector<MenuItem> rows(Reminder const& state) {
    Vector<MenuItem> items;
    items.push(MenuItem{String("Reminders"), String(), String("Show a break reminder every few minutes"),
                        state.enabled ? kToggleOn : kToggleOff});
    items.push(MenuItem{String("Interval"), format("{} min", state.interval_min),
                        String("Accept for the next step: 5 to 120 minutes"), kButton});
    items.push(MenuItem{String("Remind Me Now"), String(), String("Shows the reminder and starts again"), kButton});
    return items;
}

class ReminderPage {
public:
    explicit ReminderPage(RefPtr<Reminder> state) : state_(std::move(state)) {}

    ErrorOr<MenuPage> root_page(ModContext&) {
        MenuPage page;
        page.title = String("Reminder");
        page.items = rows(*state_);
        return page;
    }
    ErrorOr<void> on_event(ModContext& context, Vector<MenuPage>& pages, MenuEvent const& event) {
        bool chosen = event.kind == MenuEvent::Kind::Activate || event.kind == MenuEvent::Kind::Toggled;
        if (!chosen) return {};
        switch (event.row) {
            case kEnabledRow: toggle(*state_, context); break;
            case kIntervalRow: longer_interval(*state_, context); break;
            case kNowRow: remind(*state_, context); break;
            default: break;
        }
        if (!pages.is_empty()) pages.last().items = rows(*state_);
        return {};
    }
    void on_closed(ModContext&) {}
    void refresh(ModContext&, Vector<MenuPage>&) {}

private:
    RefPtr<Reminder> state_;
};

template <typename F>
ActionHandler action(RefPtr<Reminder> const& state, F body) {
    return ActionHandler::from([state, body](ModContext& context) -> ErrorOr<void> {
        body(*state, context);
        return {};
    });
}

}  // namespace

void define_mod(ModDefinition& mod) {
    mod.id = String(linked_mod_package().id);
    mod.version = String(linked_mod_package().version);
    mod.author = String("Zarvo examples");
    mod.description = String("Reminds you to take a break every few minutes of play");

    RefPtr<Reminder> state = make_ref<Reminder>();
    read_settings(*state, mod);

    (void)mod.add_menu_page(MenuProvider::from(ReminderPage(state)));  // registers `menu` on F10
    (void)mod.register_action("remind_now", mod.keys("Ctrl+F8"), action(state, remind));
    (void)mod.register_action("toggle_reminders", {}, action(state, toggle));
    (void)mod.register_action("longer_interval", {}, action(state, longer_interval));
    mod.subscribe("break_reminder", EventHandler::from(heard_reminder));

    // Runs once, in the first frame with a player: read the settings again
    // (now with settings.toml) and start the countdown.
    mod.add_start_hook(Hook::from([state](ModContext& context) -> ErrorOr<void> {
        read_settings(*state, context);
        state->last_reminder_ms = context.now_ms();
        log_format("reminder: every {} min, {}", state->interval_min, state->enabled ? "on" : "off");
        RefPtr<Reminder> for_timer = state;
        context.schedule_timer(context.now_ms() + kCheckEveryMs, TimerCallback::from([for_timer](ModContext& c, u64 now) {
            Reminder& s = *for_timer;
            if (s.enabled && elapsed_since(now, s.last_reminder_ms) >= s.interval_min * 60'000) remind(s, c);
            return TimerOutcome{true, now + kCheckEveryMs};
        }));
        return {};
    }));
    mod.add_unload_hook(Hook::from([state](ModContext&) -> ErrorOr<void> {
        log_format("reminder: {} reminder(s) shown", state->shown);
        return {};
    }));
}

}  // namespace zarvo
