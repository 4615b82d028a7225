/*
 * Drives the shell's native dialogs from the page's side: a script opens one, the test finds it
 * among GTK's toplevels and answers it with a response code, and the script's promise must settle
 * to the matching value. Page and dialog share one main loop, so nothing moves unless run_until
 * turns it.
 */
#include <gtest/gtest.h>

#include "gui/support/gui_shell.h"
#include "support/result_checks.h"

namespace zorva::tests {
namespace {

// Returns the last visible dialog in GTK's list, or null when none is up. The caller owns the list
// but not its widgets, hence g_list_free alone.
GtkDialog* open_dialog()
{
    GtkDialog* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next)
        if (GTK_IS_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_DIALOG(item->data);
    g_list_free(windows);
    return found;
}

TEST(ShellDialog, ConfirmIsANativeDialogThatAnswersAPromiseWithoutBlockingTheLoop)
{
    GuiShell* gui = GuiShell::get();
    if (!gui)
        GTEST_SKIP() << "no display: run under xvfb-run";
    struct Case {
        const char* script;
        gint response;
        core::JsonValue expected;
    };
    // A null expectation stands for a promise that resolves without a value: a message offers no
    // choice, and a cancelled save has no path.
    const Case cases[] = {
        { "return await window.confirm('Delete it?');", GTK_RESPONSE_OK, true },
        { "return await window.confirm('Delete it?');", GTK_RESPONSE_CANCEL, false },
        { "return await window.__ZORVA__.invoke('plugin:dialog|ask', { message: 'Sure?', title: 'Asking' });",
            GTK_RESPONSE_YES, true },
        { "return await window.__ZORVA__.invoke('plugin:dialog|message', { message: 'Done' });",
            GTK_RESPONSE_OK, nullptr },
        { "return await window.__ZORVA__.invoke('plugin:dialog|save', { options: { defaultPath: "
          "'/tmp/note.md', "
          "filters: [{ name: 'Markdown', extensions: ['md'] }] } });",
            GTK_RESPONSE_CANCEL, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        std::optional<core::Result<core::JsonValue>> answer;
        gui->shell().evaluate_script("main", c.script,
            [&answer](core::Result<core::JsonValue> value) { answer.emplace(std::move(value)); });
        // The loop keeps turning while the dialog is up: it is found from here.
        ASSERT_TRUE(gui->run_until([] { return open_dialog() != nullptr; }));
        // An answer here would mean that the promise settled before anyone responded.
        EXPECT_FALSE(answer);
        gtk_dialog_response(open_dialog(), c.response);
        ASSERT_TRUE(gui->run_until([&] { return answer.has_value(); }));
        ASSERT_OK(*answer);
        EXPECT_EQ(answer->value(), c.expected);
    }
}

} // namespace
} // namespace zorva::tests
