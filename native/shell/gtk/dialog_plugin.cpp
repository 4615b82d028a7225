#include "shell/gtk/shell_app.h"

#include "core/json.h"

namespace zorva::shell::gtk {

namespace {
std::optional<std::string> text_at(const core::JsonValue& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

bool flag_at(const core::JsonValue& object, const char* key)
{
    if (!object.is_object())
        return false;
    auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// The dialog runs inside the main loop (never a nested run), and answers when it is closed.
struct Waiting {
    AnswerCallback answer;
    enum class Kind { Message, Choice, Save, Open } kind;
    bool multiple = false;
};

void on_response(GtkDialog* dialog, gint response, gpointer data)
{
    std::unique_ptr<Waiting> waiting(static_cast<Waiting*>(data));
    core::Answer answer = core::Answer::success("null");
    switch (waiting->kind) {
    case Waiting::Kind::Message:
        break;
    case Waiting::Kind::Choice:
        answer = core::Answer::success(
            response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES ? "true" : "false");
        break;
    case Waiting::Kind::Save:
    case Waiting::Kind::Open:
        if (response == GTK_RESPONSE_ACCEPT) {
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
            core::JsonValue paths = core::JsonValue::array();
            for (GSList* item = files; item; item = item->next) {
                paths.push_back(static_cast<char*>(item->data));
                g_free(item->data);
            }
            g_slist_free(files);
            if (waiting->multiple)
                answer = core::Answer::success(core::write_json(paths));
            else if (!paths.empty())
                answer = core::Answer::success(core::write_json(paths[0]));
        }
        break;
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
    waiting->answer(std::move(answer));
}

void add_filters(GtkFileChooser* chooser, const core::JsonValue& options)
{
    if (!options.is_object() || !options.contains("filters") || !options["filters"].is_array())
        return;
    for (const auto& filter : options["filters"]) {
        GtkFileFilter* file_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(file_filter, text_at(filter, "name").value_or("").c_str());
        if (filter.is_object() && filter.contains("extensions") && filter["extensions"].is_array())
            for (const auto& extension : filter["extensions"])
                if (extension.is_string())
                    gtk_file_filter_add_pattern(file_filter,
                        (extension.get<std::string>() == "*" ? std::string("*")
                                                             : "*." + extension.get<std::string>())
                            .c_str());
        gtk_file_chooser_add_filter(chooser, file_filter);
    }
}

class DialogPlugin final : public Plugin {
public:
    explicit DialogPlugin(ShellApp& shell)
        : m_shell(shell)
    {
    }
    std::string_view name() const override { return "dialog"; }

    bool handle(PluginCall call, AnswerCallback& answer) override
    {
        const std::string& c = call.call;
        GtkWindow* parent = m_shell.window(call.caller.window_label);
        if (c == "message" || c == "confirm" || c == "ask") {
            auto message = text_at(call.arguments, "message");
            if (!message) {
                answer(core::Answer::failure(fmt::format(
                    "invalid args `message` for command `{}`: command {} missing required key message", c,
                    c)));
                return true;
            }
            std::string kind = text_at(call.arguments, "kind").value_or("info");
            GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                : kind == "error"                   ? GTK_MESSAGE_ERROR
                : c == "message"                    ? GTK_MESSAGE_INFO
                                                    : GTK_MESSAGE_QUESTION;
            GtkButtonsType buttons = c == "message" ? GTK_BUTTONS_OK
                : c == "confirm"                    ? GTK_BUTTONS_OK_CANCEL
                                                    : GTK_BUTTONS_YES_NO;
            GtkWidget* dialog = gtk_message_dialog_new(
                parent, GTK_DIALOG_DESTROY_WITH_PARENT, type, buttons, "%s", message->c_str());
            gtk_window_set_title(
                GTK_WINDOW(dialog), text_at(call.arguments, "title").value_or("ZORVA").c_str());
            auto waiting = std::make_unique<Waiting>(Waiting {
                std::move(answer), c == "message" ? Waiting::Kind::Message : Waiting::Kind::Choice, false });
            g_signal_connect(dialog, "response", G_CALLBACK(on_response), waiting.release());
            gtk_widget_show_all(dialog);
            return true;
        }
        if (c == "save" || c == "open") {
            const core::JsonValue& options = call.arguments.is_object() && call.arguments.contains("options")
                ? call.arguments["options"]
                : call.arguments;
            bool directory = flag_at(options, "directory");
            bool multiple = c == "open" && flag_at(options, "multiple");
            GtkFileChooserAction action = c == "save" ? GTK_FILE_CHOOSER_ACTION_SAVE
                : directory                           ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
            std::string title = text_at(options, "title").value_or(c == "save" ? "Save" : "Open");
            GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), parent, action, "_Cancel",
                GTK_RESPONSE_CANCEL, c == "save" ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
            GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
            gtk_file_chooser_set_select_multiple(chooser, multiple);
            if (c == "save")
                gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            if (auto path = text_at(options, "defaultPath")) {
                std::filesystem::path default_path(*path);
                std::error_code error;
                if (std::filesystem::is_directory(default_path, error)) {
                    gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
                } else {
                    if (default_path.has_parent_path())
                        gtk_file_chooser_set_current_folder(chooser, default_path.parent_path().c_str());
                    if (c == "save")
                        gtk_file_chooser_set_current_name(chooser, default_path.filename().c_str());
                }
            }
            add_filters(chooser, options);
            auto waiting = std::make_unique<Waiting>(Waiting {
                std::move(answer), c == "save" ? Waiting::Kind::Save : Waiting::Kind::Open, multiple });
            g_signal_connect(dialog, "response", G_CALLBACK(on_response), waiting.release());
            gtk_widget_show_all(dialog);
            return true;
        }
        return false;
    }

private:
    ShellApp& m_shell;
};
}

std::unique_ptr<Plugin> make_dialog_plugin(ShellApp& shell)
{
    return std::make_unique<DialogPlugin>(shell);
}

} // namespace zorva::shell::gtk
