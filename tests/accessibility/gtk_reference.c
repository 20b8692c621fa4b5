/* The example application's look and behaviour in plain GTK 3: what Orca
 * says for it is what the screen-reader test expects of ours. */
#include <gtk/gtk.h>

/* Set in main before any signal can arrive; on_new_item needs it as the box's parent. */
static GtkWidget* frame;

static void on_new_item(GtkMenuItem* item, gpointer data) {
    (void)item;
    (void)data;
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(frame), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                            GTK_BUTTONS_OK, "New button clicked");
    gtk_window_set_title(GTK_WINDOW(box), "menu demo");
    /* GTK names a box by its kind ("Information"); the caption is its name. */
    atk_object_set_name(gtk_widget_get_accessible(box), "menu demo");
    /* Runs a nested main loop until the box is answered, so the handler waits here. It does not
       destroy the box, which the next line must do. */
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

static void on_exit_item(GtkMenuItem* item, gpointer data) {
    (void)item;
    (void)data;
    /* Ends gtk_main, after which main returns 0. Closing the frame takes the same way out through
       its "destroy" signal. */
    gtk_main_quit();
}

/* Builds a fresh menu on each call, because one menu widget cannot serve both as File's submenu
   and as the context menu. Both copies share the same handlers. The underscore marks the access
   key, so Exit answers to x. */
static GtkWidget* file_items(void) {
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* new_item = gtk_menu_item_new_with_mnemonic("_New");
    GtkWidget* exit_item = gtk_menu_item_new_with_mnemonic("E_xit");
    g_signal_connect(new_item, "activate", G_CALLBACK(on_new_item), NULL);
    g_signal_connect(exit_item, "activate", G_CALLBACK(on_exit_item), NULL);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), new_item);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), exit_item);
    return menu;
}

static gboolean on_press(GtkWidget* widget, GdkEventButton* event, gpointer context) {
    (void)widget;
    /* GTK also sends separate double and triple click events, which the type test leaves out.
       FALSE lets the event travel on to other handlers. */
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_SECONDARY) return FALSE;
    gtk_menu_popup_at_pointer(GTK_MENU(context), (GdkEvent*)event);
    return TRUE;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    frame = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(frame), "Quorlin Example");
    gtk_window_set_default_size(GTK_WINDOW(frame), 480, 320);
    g_signal_connect(frame, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget* bar = gtk_menu_bar_new();
    GtkWidget* file = gtk_menu_item_new_with_mnemonic("_File");
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(file), file_items());
    GtkWidget* help = gtk_menu_item_new_with_mnemonic("_Help");
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(help), gtk_menu_new());
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), file);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), help);

    /* The client area: an empty space that takes the right button. */
    GtkWidget* client = gtk_event_box_new();
    GtkWidget* context = file_items();
    gtk_menu_attach_to_widget(GTK_MENU(context), client, NULL);
    /* The context menu is not inside the frame, so the show_all on the frame would not reach its
       items. */
    gtk_widget_show_all(context);
    g_signal_connect(client, "button-press-event", G_CALLBACK(on_press), context);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(column), bar, FALSE, FALSE, 0);
    /* Expand and fill give the client all the height the bar leaves, so a right click anywhere
       below the bar lands on it. */
    gtk_box_pack_start(GTK_BOX(column), client, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(frame), column);
    gtk_widget_show_all(frame);
    gtk_main();
    return 0;
}
