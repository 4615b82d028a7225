#pragma once

#include <string>
#include <vector>

#include "core/json.h"

namespace zorva::files {

struct FsCodeEditor {
    std::string id;
    std::string label;
    std::string executable_path;

    static constexpr std::string_view json_name = "FsCodeEditor";
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("id", &FsCodeEditor::id),
            core::field("label", &FsCodeEditor::label),
            core::field("executablePath", &FsCodeEditor::executable_path),
        };
    }
};

// The id and label of the entry that is always there, last.
inline constexpr std::string_view kDefaultEditorId = "notepad";
inline constexpr std::string_view kDefaultEditorLabel = "Text Editor";

// fs_list_detected_code_editors, in a fixed order: Visual Studio Code (`code`), its Insiders build
// (`code-insiders`), Cursor (`cursor`) and Sublime Text (`subl`), each when its command is found in
// a folder of PATH (the full path is answered), then always the desktop's default text editor.
std::vector<FsCodeEditor> detected_code_editors();

// The program that opens a file in the desktop's default text editor: the one the default
// application for text/plain runs (from `xdg-mime` and its desktop entry) when that is a plain
// program found on PATH, else "xdg-open".
std::string default_text_editor();

} // namespace zorva::files
