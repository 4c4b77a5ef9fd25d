#pragma once
// What a window shows of the layer's components, decided once for every backend: the bar's
// drawn range, when a change is drawn, a dialog's filter and default extension, the tab order.
// A backend only maps these to its native calls.
#include <string>
#include <vector>

#include "vcl/vcl.h"

namespace vcl {

// What a progress bar draws: an empty range draws an empty bar (0 of 0..1), never a busy
// animation or an inverted range.
struct BarView {
    int min = 0, max = 1, position = 0;
    friend bool operator==(const BarView&, const BarView&) = default;
};
BarView ViewOf(const TProgressBar& bar);

// Whether a change is drawn at once. A bar stepped during a conversion waits for the next pump
// (drawing it per step would cost more than the step); every other change shows now.
bool DrawsNow(const TComponent& component, Change change, bool busy);

// A filter text "description | pattern": both trimmed, the pattern "*.*" (every file, names
// without a dot too) when the text names none. Patterns are blank-separated.
struct FileFilter {
    std::string description;
    std::string pattern;
};
FileFilter ParseFilter(const std::string& filter);

// The default extension without its leading dot, as dialogs take it.
std::string ExtensionOf(const std::string& defaultExt);
// A confirmed name (folders separated by '/') with the default extension added after one dot
// when its last part has none.
std::string WithDefaultExt(const std::string& path, const std::string& defaultExt);

// How many items a combo box's open list shows at a time; more scroll.
constexpr int kComboListItems = 8;

// What a text typed into a combo box completes to: the first item that begins with it, leading
// blanks and letter case aside (" B", "B" and "big" all complete to " Big Endian", "1" to " 1").
// item is -1 when none does or only blanks were typed; covered is how many bytes of the item the
// typed text stands for (the rest is the completed part).
struct Completion {
    int item = -1;
    size_t covered = 0;
};
Completion CompletionOf(const std::vector<std::string>& items, const std::string& typed);

// The form's controls in tab order: parent by parent, depth first, each parent's children by
// TabOrder (ties keep their creation order). Parents come before their children.
std::vector<TControl*> TabWalk(const TForm& form);
// Whether the user reaches the control by Tab: a group box or a bar never, whatever its TabOrder.
bool TakesFocus(const TControl& control);

}  // namespace vcl
