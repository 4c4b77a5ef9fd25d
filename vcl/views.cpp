/*
 * Turns component state and user text into plain values that a window can show. The functions
 * share no state and change none of their arguments, so they can be called in any order. TabWalk
 * and TakesFocus complement each other: the walk lists each control it reaches, even those that
 * cannot take focus, and the second tells them apart.
 */
#include "vcl/views.h"

#include <algorithm>
#include <functional>

namespace vcl {

BarView ViewOf(const TProgressBar& bar) {
    // The setters keep Min <= Max, so an equal pair is the only empty range (a conversion of 0
    // lines or 0 channels); it draws as the VCL draws it, empty.
    if (bar.Max.get() == bar.Min.get()) return BarView{0, 1, 0};
    return BarView{bar.Min, bar.Max, bar.Position};
}

// For a bar either condition is enough to wait: a StepIt is held back even when busy is false, and
// while busy so is any other change.
bool DrawsNow(const TComponent& component, Change change, bool busy) {
    if (!dynamic_cast<const TProgressBar*>(&component)) return true;
    return change != Change::StepIt && !busy;
}

namespace {
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    // Text of blanks only must return early, since substr throws when its start is npos.
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}
}  // namespace

Completion CompletionOf(const std::vector<std::string>& items, const std::string& typed) {
    const size_t typedStart = typed.find_first_not_of(' ');
    if (typedStart == std::string::npos) return {};
    const size_t typedLength = typed.size() - typedStart;
    // Folds ASCII letters only, whatever the locale; other bytes must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string& item = items[i];
        // An all-blank item gives npos, which min turns into the item's size; its remaining length
        // is then 0 and it is skipped.
        const size_t start = std::min(item.find_first_not_of(' '), item.size());
        if (item.size() - start < typedLength) continue;
        bool begins = true;
        for (size_t k = 0; k < typedLength && begins; ++k) begins = lower(item[start + k]) == lower(typed[typedStart + k]);
        // Skipped blanks count as covered: "b" against " Big Endian" gives 1 + 1 = 2.
        if (begins) return {static_cast<int>(i), start + typedLength};
    }
    return {};
}

FileFilter ParseFilter(const std::string& filter) {
    auto bar = filter.find('|');
    // Only the first bar splits. Without one, bar + 1 would wrap to 0 and repeat the description
    // as the pattern, hence the test.
    FileFilter out{trim(filter.substr(0, bar)), bar == std::string::npos ? std::string() : trim(filter.substr(bar + 1))};
    if (out.pattern.empty()) out.pattern = "*.*";
    return out;
}

std::string ExtensionOf(const std::string& defaultExt) {
    return !defaultExt.empty() && defaultExt[0] == '.' ? defaultExt.substr(1) : defaultExt;
}

std::string WithDefaultExt(const std::string& path, const std::string& defaultExt) {
    if (defaultExt.empty()) return path;
    // With no slash, npos + 1 wraps to 0 and the whole path is the name.
    std::string name = path.substr(path.find_last_of('/') + 1);
    // A dot anywhere in the name counts, so ".cfg" and "a." stay unchanged, but "a.b/c" gets the
    // extension.
    if (name.empty() || name.find('.') != std::string::npos) return path;
    return path + "." + ExtensionOf(defaultExt);
}

std::vector<TControl*> TabWalk(const TForm& form) {
    std::vector<TControl*> out;
    // A std::function because the lambda calls itself by name.
    std::function<void(const TComponent*)> addChildren = [&](const TComponent* parent) {
        std::vector<TControl*> children;
        for (TComponent* c : form.Components())
            if (auto* control = dynamic_cast<TControl*>(c); control && control->Parent() == parent)
                children.push_back(control);
        std::stable_sort(children.begin(), children.end(),
                         [](const TControl* a, const TControl* b) { return a->TabOrder < b->TabOrder; });
        for (TControl* c : children) {
            out.push_back(c);
            addChildren(c);
        }
    };
    addChildren(&form);
    return out;
}

// A group box is refused here, yet its children stay reachable because TabWalk still descends into
// it.
bool TakesFocus(const TControl& control) {
    return control.TabOrder >= 0 && !dynamic_cast<const TGroupBox*>(&control) &&
           !dynamic_cast<const TProgressBar*>(&control);
}

}  // namespace vcl
