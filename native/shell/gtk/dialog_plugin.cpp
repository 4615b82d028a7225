/*
 * Shows message boxes and file choosers for the page and sends back what the user picked.
 * DialogPlugin registers its calls as deferred ones, so a handler builds a dialog, connects
 * on_response, shows it and returns to the main loop without an answer. The pending Reply travels
 * in a heap-allocated Waiting, which is the only link between the two halves. When the user closes
 * the dialog, on_response takes the Waiting back, turns the button or the chosen files into JSON,
 * destroys the dialog and replies.
 */
#include "shell/gtk/shell_app.h"

#include "core/json.h"

namespace zorva::shell::gtk {

namespace {
using core::arg;
using core::field;

// One entry of the chooser's type list. Both members are optional, and add_filters accepts a
// missing name or a missing extension list.
struct DialogFilter {
    std::optional<std::string> name;
    std::optional<std::vector<std::string>> extensions;

    static constexpr std::string_view json_name = "DialogFilter";
    static constexpr auto fields()
    {
        return std::tuple { field("name", &DialogFilter::name), field("extensions", &DialogFilter::extensions) };
    }
};

// Options of "save" and "open". The JSON keys are those given in fields(), so the page writes
// defaultPath for default_path. "save" does not use directory or multiple.
struct DialogOptions {
    std::optional<std::string> title;
    std::optional<std::string> default_path;
    std::optional<bool> directory;
    std::optional<bool> multiple;
    std::optional<std::vector<DialogFilter>> filters;

    static constexpr std::string_view json_name = "DialogOptions";
    static constexpr auto fields()
    {
        return std::tuple { field("title", &DialogOptions::title), field("defaultPath", &DialogOptions::default_path),
            field("directory", &DialogOptions::directory), field("multiple", &DialogOptions::multiple),
            field("filters", &DialogOptions::filters) };
    }
};

// The dialog runs inside the main loop (never a nested run), and answers when it is closed.
struct Waiting {
    // Moved in from the deferred call; on_response answers through it once the dialog has closed.
    core::Reply<core::JsonValue> reply;
    enum class Kind { Message, Choice, Save, Open } kind;
    // Shapes the answer of a chooser: with one file picked, true gives ["/a/b.txt"] and false
    // gives "/a/b.txt".
    bool multiple = false;
};

// Takes over the Waiting that show_message or show_chooser released into the signal, so it is
// freed on return whichever branch runs. Destroying the dialog below keeps this from running a
// second time for the same pointer.
void on_response(GtkDialog* dialog, gint response, gpointer data)
{
    std::unique_ptr<Waiting> waiting(static_cast<Waiting*>(data));
    core::JsonValue answer;
    switch (waiting->kind) {
    case Waiting::Kind::Message:
        break;
    case Waiting::Kind::Choice:
        // Confirm offers OK and ask offers Yes. Cancel, No and closing the window by its frame all
        // give false.
        answer = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
        break;
    case Waiting::Kind::Save:
    case Waiting::Kind::Open:
        // Without an accept the answer keeps its default value, so a cancelled chooser gives no
        // path at all, not an empty array.
        if (response == GTK_RESPONSE_ACCEPT) {
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
            core::JsonValue paths = core::JsonValue::array();
            for (GSList* item = files; item; item = item->next) {
                // The array takes its own copy of the text, so the name from GTK can be freed
                // straight after. The list cells are freed separately once the loop is over.
                paths.push_back(static_cast<char*>(item->data));
                g_free(item->data);
            }
            g_slist_free(files);
            if (waiting->multiple)
                answer = std::move(paths);
            else if (!paths.empty())
                answer = paths[0];
        }
        break;
    }
    // The paths were copied out above, so nothing in the answer depends on the widget any more.
    // The dialog is gone before the page hears back.
    gtk_widget_destroy(GTK_WIDGET(dialog));
    waiting->reply(std::move(answer));
}

// Gives the chooser one GtkFileFilter per entry, in the page's order. The chooser takes ownership
// of each filter.
void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters)
{
    for (const auto& filter : filters) {
        GtkFileFilter* file_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(file_filter, filter.name.value_or("").c_str());
        // Extensions come without a dot: "png" becomes the pattern "*.png", while "*" stays "*" so
        // that names without a dot match too.
        for (const auto& extension : filter.extensions.value_or(std::vector<std::string> {}))
            gtk_file_filter_add_pattern(file_filter, (extension == "*" ? std::string("*") : "*." + extension).c_str());
        gtk_file_chooser_add_filter(chooser, file_filter);
    }
}

class DialogPlugin final : public Plugin {
public:
    explicit DialogPlugin(ShellApp& shell)
        : Plugin(shell.app())
        , m_shell(shell)
    {
        // One handler serves the three calls. Each closure keeps its own copy of the call's name,
        // which show_message uses to choose buttons, icon and kind of answer.
        for (const char* call : { "message", "confirm", "ask" })
            m_calls.add_deferred<core::JsonValue>(
                call,
                [this, call = std::string(call)](core::CommandContext& context, core::Reply<core::JsonValue> reply,
                    std::string message, std::optional<std::string> kind, std::optional<std::string> title) {
                    show_message(context, std::move(reply), call, message, kind.value_or("info"), title);
                },
                arg<std::string>("message"), arg<std::optional<std::string>>("kind"),
                arg<std::optional<std::string>>("title"));
        for (const char* call : { "save", "open" })
            m_calls.add_deferred<core::JsonValue>(
                call,
                [this, call = std::string(call)](core::CommandContext& context, core::Reply<core::JsonValue> reply,
                    std::optional<DialogOptions> options) {
                    show_chooser(context, std::move(reply), call, options.value_or(DialogOptions {}));
                },
                arg<std::optional<DialogOptions>>("options"));
    }
    std::string_view name() const override { return "dialog"; }

private:
    void show_message(const core::CommandContext& context, core::Reply<core::JsonValue> reply, const std::string& c,
        const std::string& message, const std::string& kind, const std::optional<std::string>& title)
    {
        GtkWindow* parent = m_shell.window(context.window_label);
        // A kind of "warning" or "error" wins over the call; any other kind, the default "info"
        // included, leaves the choice to the call. So ask with "info" shows a question, and ask
        // with "error" shows an error with Yes and No.
        GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
            : kind == "error"                   ? GTK_MESSAGE_ERROR
            : c == "message"                    ? GTK_MESSAGE_INFO
                                                : GTK_MESSAGE_QUESTION;
        GtkButtonsType buttons = c == "message" ? GTK_BUTTONS_OK
            : c == "confirm"                    ? GTK_BUTTONS_OK_CANCEL
                                                : GTK_BUTTONS_YES_NO;
        // The text goes through "%s" because GTK reads this argument as a printf format; a message
        // such as "50% done" would otherwise be misread.
        GtkWidget* dialog
            = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, type, buttons, "%s", message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), title.value_or("ZORVA").c_str());
        // Ownership passes to the signal connection at release(), and on_response takes it back.
        auto waiting = std::make_unique<Waiting>(
            Waiting { std::move(reply), c == "message" ? Waiting::Kind::Message : Waiting::Kind::Choice, false });
        g_signal_connect(dialog, "response", G_CALLBACK(on_response), waiting.release());
        gtk_widget_show_all(dialog);
    }

    void show_chooser(const core::CommandContext& context, core::Reply<core::JsonValue> reply, const std::string& c,
        const DialogOptions& options)
    {
        GtkWindow* parent = m_shell.window(context.window_label);
        bool directory = options.directory.value_or(false);
        // Several files can be picked only with "open"; for "save" the flag is dropped, so its
        // answer is a single path.
        bool multiple = c == "open" && options.multiple.value_or(false);
        GtkFileChooserAction action = c == "save" ? GTK_FILE_CHOOSER_ACTION_SAVE
            : directory                           ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
        std::string title = options.title.value_or(c == "save" ? "Save" : "Open");
        GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), parent, action, "_Cancel", GTK_RESPONSE_CANCEL,
            c == "save" ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_select_multiple(chooser, multiple);
        if (c == "save")
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (options.default_path) {
            std::filesystem::path default_path(*options.default_path);
            std::error_code error;
            // The overload with an error code does not throw, and a path that does not exist
            // counts as not a directory. For "/home/u/a.txt" the chooser starts in "/home/u", and
            // "save" also fills in "a.txt". A bare "a.txt" has no parent, so the folder is left to
            // GTK.
            if (std::filesystem::is_directory(default_path, error)) {
                gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
            } else {
                if (default_path.has_parent_path())
                    gtk_file_chooser_set_current_folder(chooser, default_path.parent_path().c_str());
                if (c == "save")
                    gtk_file_chooser_set_current_name(chooser, default_path.filename().c_str());
            }
        }
        if (options.filters)
            add_filters(chooser, *options.filters);
        auto waiting = std::make_unique<Waiting>(
            Waiting { std::move(reply), c == "save" ? Waiting::Kind::Save : Waiting::Kind::Open, multiple });
        g_signal_connect(dialog, "response", G_CALLBACK(on_response), waiting.release());
        gtk_widget_show_all(dialog);
    }

    ShellApp& m_shell;
};
}

std::unique_ptr<Plugin> make_dialog_plugin(ShellApp& shell)
{
    return std::make_unique<DialogPlugin>(shell);
}

} // namespace zorva::shell::gtk
