/*
 * Parses shortcut text such as "Ctrl+Shift+K" into modifier flags and one X keysym name.
 * parse_accelerator walks the parts between plus signs, matches the modifiers itself and hands the
 * last part to key_name.
 */
#include "shell/accelerator.h"

#include <cctype>

namespace zorva::shell {

namespace {
std::string lower(std::string_view text)
{
    std::string out(text);
    // tolower is undefined for most negative values, which a plain char above 127 can be, hence
    // the cast.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string key_name(std::string_view key)
{
    std::string folded = lower(key);
    // Tested first, so a lone "f" stays a letter. "K" becomes "k", as Shift has its own flag.
    if (key.size() == 1)
        return folded;
    if (folded.size() >= 2 && folded[0] == 'f' && std::isdigit(static_cast<unsigned char>(folded[1])))
        return "F" + folded.substr(1);
    // "KeyA" gives "a" and, below, "Digit5" gives "5".
    if (folded.size() == 4 && folded.substr(0, 3) == "key")
        return lower(folded.substr(3));
    if (folded.size() == 6 && folded.substr(0, 5) == "digit")
        return folded.substr(5);
    static const std::pair<std::string_view, std::string_view> names[] = {
        { "space", "space" },
        { "enter", "Return" },
        { "return", "Return" },
        { "escape", "Escape" },
        { "esc", "Escape" },
        { "tab", "Tab" },
        { "backspace", "BackSpace" },
        { "delete", "Delete" },
        { "insert", "Insert" },
        { "home", "Home" },
        { "end", "End" },
        { "pageup", "Page_Up" },
        { "pagedown", "Page_Down" },
        { "up", "Up" },
        { "down", "Down" },
        { "left", "Left" },
        { "right", "Right" },
        { "arrowup", "Up" },
        { "arrowdown", "Down" },
        { "arrowleft", "Left" },
        { "arrowright", "Right" },
        { "plus", "plus" },
        { "minus", "minus" },
        { "printscreen", "Print" },
    };
    for (const auto& [name, keysym] : names)
        if (folded == name)
            return std::string(keysym);
    // An unlisted name keeps its spelling, since keysym names are case-sensitive.
    return std::string(key);
}
}

core::Result<Accelerator> parse_accelerator(std::string_view text)
{
    Accelerator accelerator;
    std::string_view rest = text;
    // Parts before the last must be modifiers, in any order; the last is the key. "Ctrl+K" sets
    // control, then finds no further plus and ends with "k". "K+Ctrl" fails, as "k" is no
    // modifier.
    while (true) {
        auto plus = rest.find('+');
        std::string_view part = rest.substr(0, plus);
        // A doubled or trailing plus leaves an empty part, so the plus key is written "plus".
        if (part.empty())
            return core::fail("invalid shortcut {}", text);
        if (plus == std::string_view::npos) {
            accelerator.key = key_name(part);
            return accelerator;
        }
        std::string modifier = lower(part);
        if (modifier == "shift")
            accelerator.shift = true;
        else if (modifier == "control" || modifier == "ctrl" || modifier == "commandorcontrol"
            || modifier == "cmdorctrl" || modifier == "command" || modifier == "cmd")
            accelerator.control = true;
        else if (modifier == "alt" || modifier == "option")
            accelerator.alt = true;
        else if (modifier == "super" || modifier == "meta")
            accelerator.super = true;
        else
            return core::fail("invalid shortcut {}", text);
        rest.remove_prefix(plus + 1);
    }
}

} // namespace zorva::shell
