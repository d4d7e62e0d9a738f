/*
 * A small window that offers the files named on its command line as text/uri-list when
 * dragged, so the real-program tests can make a genuine XDND drag with xdotool.
 *
 *   kmind_drag_source X Y PATH...
 *   kmind_drag_source X Y --text TEXT      (offers only text/plain)
 *
 * The window is 160 x 120 at X, Y, kept above others. It prints "ready" once it is mapped
 * and "end ACTION" or "failed" when a drag finishes, one line each, then keeps running until
 * it is killed.
 */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static gchar **uris;
static const char *text;

static void on_data_get(GtkWidget *widget, GdkDragContext *context, GtkSelectionData *data, guint info,
                        guint time, gpointer user) {
  (void)widget, (void)context, (void)info, (void)time, (void)user;
  if (text)
    gtk_selection_data_set_text(data, text, -1);
  else
    gtk_selection_data_set_uris(data, uris);
}

static void on_end(GtkWidget *widget, GdkDragContext *context, gpointer user) {
  (void)widget, (void)user;
  printf("end %d\n", (int)gdk_drag_context_get_selected_action(context));
  fflush(stdout);
}

static gboolean on_failed(GtkWidget *widget, GdkDragContext *context, GtkDragResult result, gpointer user) {
  (void)widget, (void)context, (void)user;
  printf("failed %d\n", (int)result);
  fflush(stdout);
  /* No slide-back animation: the test goes on at once. */
  return TRUE;
}

static gboolean on_mapped(GtkWidget *widget, GdkEvent *event, gpointer user) {
  (void)widget, (void)event, (void)user;
  printf("ready\n");
  fflush(stdout);
  return FALSE;
}

int main(int argc, char **argv) {
  g_set_prgname("drag-source");
  gtk_init(&argc, &argv);
  if (argc < 4) {
    fprintf(stderr, "usage: %s X Y PATH...\n", argv[0]);
    return 2;
  }
  int x = atoi(argv[1]), y = atoi(argv[2]);
  if (strcmp(argv[3], "--text") == 0) text = argc > 4 ? argv[4] : "";
  uris = g_new0(gchar *, (gsize)argc - 2);
  for (int i = 3; !text && i < argc; i++) {
    GError *error = NULL;
    uris[i - 3] = g_filename_to_uri(argv[i], NULL, &error);
    if (!uris[i - 3]) {
      fprintf(stderr, "%s\n", error->message);
      return 2;
    }
  }

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 120);
  gtk_window_move(GTK_WINDOW(window), x, y);

  GtkWidget *box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry targets[] = {{text ? (gchar *)"text/plain" : (gchar *)"text/uri-list", 0, 0}};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_data_get), NULL);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_end), NULL);
  g_signal_connect(box, "drag-failed", G_CALLBACK(on_failed), NULL);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
