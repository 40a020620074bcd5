#pragma once
// The window seams every program's presenters speak to: message boxes, file dialogs and
// time. Plain C++ (no Qt here), so presenters and the console core are tested without a
// display; gui/qt_* holds the Qt implementations, testing/ the scripted ones.

#include <optional>
#include <string>

namespace zv::gui {

enum class Icon { none, error, warning, information, question };
enum class Buttons { ok, ok_cancel, yes_no, yes_no_cancel };
enum class Answer { ok, cancel, yes, no };

// One standard message box. Texts are UTF-8, already translated; line breaks are "\n".
struct Message {
    Icon icon = Icon::information;
    std::string caption;
    std::string text;
    Buttons buttons = Buttons::ok;
    Answer preselected = Answer::ok;  // the default button (Enter)
    bool system_modal = false;        // stays above every window of the session
};

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // Shows the box and returns the button pressed; closing the box counts as the
    // "escape" answer of its buttons (cancel, no for Yes/No, ok for OK alone).
    virtual Answer show(const Message& message) = 0;

    void error(const std::string& caption, const std::string& text) {
        show({Icon::error, caption, text, Buttons::ok, Answer::ok, false});
    }
    void warning(const std::string& caption, const std::string& text) {
        show({Icon::warning, caption, text, Buttons::ok, Answer::ok, false});
    }
    void information(const std::string& caption, const std::string& text) {
        show({Icon::information, caption, text, Buttons::ok, Answer::ok, false});
    }
    bool ask_yes_no(const std::string& caption, const std::string& text,
                    Answer preselected = Answer::yes) {
        return show({Icon::question, caption, text, Buttons::yes_no, preselected, false}) ==
               Answer::yes;
    }
    Answer ask_yes_no_cancel(const std::string& caption, const std::string& text,
                             Answer preselected = Answer::yes) {
        return show({Icon::question, caption, text, Buttons::yes_no_cancel, preselected, false});
    }
};

// File chooser. `filter` uses the "Beschreibung (*.jobs)" form, several joined by ";;".
struct FileRequest {
    std::string caption;
    std::string directory;  // start folder, empty = the current one
    std::string filter;
    std::string suggested_name;  // save only
};

class FileDialogs {
  public:
    virtual ~FileDialogs() = default;
    virtual std::optional<std::string> open_file(const FileRequest& request) = 0;
    virtual std::optional<std::string> save_file(const FileRequest& request) = 0;
    virtual std::optional<std::string> choose_folder(const FileRequest& request) = 0;
};

}  // namespace zv::gui
