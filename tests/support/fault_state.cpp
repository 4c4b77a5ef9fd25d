/*
 * Holds the state that the fault shims and the tests share: atomic settings, a list of injections
 * and a log of events. Tests set faults directly or through inject(); a shim asks
 * state::injectedError() and state::due() what is to happen to a call, and hands its events to
 * state::record(). The injections and the log each have their own mutex, while the hooks are plain
 * pointers.
 */
#include "support/fault_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace faults {

std::atomic<long long> writeBudget{-1};
std::atomic<bool> writesReturnZero{false};
std::atomic<bool> readsFail{false};
std::atomic<int> failRenameNumber{0};
std::atomic<int> syncHookNumber{0};
void (*syncHook)() = nullptr;
std::atomic<int> renameHookNumber{0};
void (*renameHook)() = nullptr;
void (*hiddenNameHook)() = nullptr;

namespace {
std::mutex eventsMutex;
std::vector<Event> recorded;

struct Injection {
    std::string call, nameHas;
    int error;
    int nth;
};
std::mutex injectionsMutex;
std::vector<Injection> injections;
}  // namespace

namespace state {

int injectedError(const char* call, const std::string& name) {
    std::lock_guard<std::mutex> lock(injectionsMutex);
    // The entries are tried in the order they were added, and one that is still counting does not
    // end the search. With nth 2 and then nth 1 on the same call, the first call lowers the former
    // to 1 and fails by the latter; the second call fails by the former.
    for (auto it = injections.begin(); it != injections.end(); ++it) {
        // A whole name (from '/') must match; a part may lie anywhere in the name.
        const bool matches = it->nameHas.rfind('/', 0) == 0 ? name == it->nameHas : name.find(it->nameHas) != std::string::npos;
        if (it->call != call || !matches) continue;
        if (it->nth > 1) {
            --it->nth;
            continue;
        }
        // Copied first, because erase() invalidates the iterator. An entry with nth 0 is not
        // erased and goes on failing calls.
        const int error = it->error;
        if (it->nth == 1) injections.erase(it);
        return error;
    }
    return 0;
}

void record(Event e) {
    std::lock_guard<std::mutex> lock(eventsMutex);
    recorded.push_back(std::move(e));
}

bool due(std::atomic<int>& number) {
    // The load keeps a number at 0 from being counted below it by later calls. fetch_sub returns
    // the old value, so one caller alone sees the step from 1 to 0: from 2, the calls give false,
    // true, false.
    const int n = number.load();
    return n > 0 && number.fetch_sub(1) == 1;
}

}  // namespace state

std::vector<Event> events() {
    std::lock_guard<std::mutex> lock(eventsMutex);
    return recorded;
}

void inject(const std::string& call, const std::string& nameHas, int error, int nth) {
    std::lock_guard<std::mutex> lock(injectionsMutex);
    injections.push_back({call, nameHas, error, nth});
}

void reset() {
    {
        std::lock_guard<std::mutex> lock(injectionsMutex);
        injections.clear();
    }
    syncHookNumber = 0;
    syncHook = nullptr;
    renameHookNumber = 0;
    renameHook = nullptr;
    hiddenNameHook = nullptr;
    writeBudget = -1;
    writesReturnZero = false;
    readsFail = false;
    failRenameNumber = 0;
    std::lock_guard<std::mutex> lock(eventsMutex);
    recorded.clear();
}

std::vector<std::string> expectSyncedBeforeRenamed(const std::vector<Event>& events) {
    std::vector<std::string> renamed;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind != Event::Renamed) continue;
        renamed.push_back(events[i].path);
        // Only events before the rename are searched, and the inode ties the two together, since a
        // sync carries no path. A sync that comes after the rename does not count.
        const bool synced = std::any_of(events.begin(), events.begin() + ptrdiff_t(i), [&](const Event& e) {
            return e.kind == Event::DataSynced && e.inode == events[i].inode;
        });
        EXPECT_TRUE(synced) << events[i].path << " took its name before its data was on the disk";
    }
    return renamed;
}

}  // namespace faults
