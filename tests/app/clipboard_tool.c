/*
 * Another program on the X clipboard, for the real-program tests.
 *
 *   kmind_clipboard set TYPE=FILE...   owns CLIPBOARD, offering each file's bytes under its
 *                                      type ("text" offers the text targets UTF8_STRING,
 *                                      STRING, TEXT and text/plain; "TYPE=" lists the type
 *                                      and refuses it); prints "ready", and ends when
 *                                      another program takes the clipboard
 *   kmind_clipboard get TYPE           writes what the owner gives for TYPE ("text": as a
 *                                      plain-text field reads it) to standard output
 *   kmind_clipboard targets            the owner's targets, one a line
 *   kmind_clipboard echo FILE [TYPE...]
 *                                      owns CLIPBOARD as xclip does: lists TARGETS and
 *                                      UTF8_STRING (and each TYPE) as its targets, and answers
 *                                      every target asked for with the file's bytes; prints
 *                                      "ready", and ends when another program takes it
 *
 * A "get" that finds nothing ends with exit code 1.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
  GdkAtom type;
  gboolean text;
  gboolean refused;
  gchar *bytes;
  gsize length;
} Offer;

static Offer *offers;
static guint offer_count;

static void on_get(GtkClipboard *clipboard, GtkSelectionData *data, guint info, gpointer user) {
  (void)clipboard, (void)user;
  Offer *offer = &offers[info];
  if (offer->refused) return; /* the asking program is told there is nothing */
  if (offer->text)
    gtk_selection_data_set_text(data, offer->bytes, (gint)offer->length);
  else
    gtk_selection_data_set(data, offer->type, 8, (const guchar *)offer->bytes, (gint)offer->length);
}

static void on_clear(GtkClipboard *clipboard, gpointer user) {
  (void)clipboard, (void)user;
  gtk_main_quit();
}

static int set_clipboard(int count, char **pairs) {
  offers = g_new0(Offer, (gsize)count);
  GtkTargetList *list = gtk_target_list_new(NULL, 0);
  for (int i = 0; i < count; i++) {
    char *equals = strchr(pairs[i], '=');
    if (!equals) {
      fprintf(stderr, "not TYPE=FILE: %s\n", pairs[i]);
      return 2;
    }
    *equals = '\0';
    GError *error = NULL;
    offers[i].refused = equals[1] == '\0';
    if (!offers[i].refused && !g_file_get_contents(equals + 1, &offers[i].bytes, &offers[i].length, &error)) {
      fprintf(stderr, "%s\n", error->message);
      return 2;
    }
    offers[i].text = strcmp(pairs[i], "text") == 0;
    offers[i].type = gdk_atom_intern(pairs[i], FALSE);
    if (offers[i].text)
      gtk_target_list_add_text_targets(list, (guint)i);
    else
      gtk_target_list_add(list, offers[i].type, 0, (guint)i);
  }
  offer_count = (guint)count;
  gint n = 0;
  GtkTargetEntry *targets = gtk_target_table_new_from_list(list, &n);
  GtkClipboard *clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!gtk_clipboard_set_with_data(clipboard, targets, (guint)n, on_get, on_clear, NULL)) {
    fprintf(stderr, "could not take the clipboard\n");
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  gtk_main();
  return 0;
}

static int get_clipboard(const char *type) {
  GtkClipboard *clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (strcmp(type, "text") == 0) {
    gchar *text = gtk_clipboard_wait_for_text(clipboard);
    if (!text) return 1;
    fputs(text, stdout);
    return 0;
  }
  GtkSelectionData *data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(type, FALSE));
  if (!data || gtk_selection_data_get_length(data) < 0) return 1;
  fwrite(gtk_selection_data_get_data(data), 1, (size_t)gtk_selection_data_get_length(data), stdout);
  return 0;
}

static int list_targets(void) {
  GdkAtom *targets = NULL;
  gint n = 0;
  if (!gtk_clipboard_wait_for_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), &targets, &n)) return 1;
  for (gint i = 0; i < n; i++) {
    gchar *name = gdk_atom_name(targets[i]);
    printf("%s\n", name);
    g_free(name);
  }
  return 0;
}

/* Plain Xlib, since GTK answers only the targets it was given. No INCR: small texts only. */
static int echo_clipboard(const char *path, int type_count, char **types) {
  gchar *bytes = NULL;
  gsize length = 0;
  GError *error = NULL;
  if (!g_file_get_contents(path, &bytes, &length, &error)) {
    fprintf(stderr, "%s\n", error->message);
    return 2;
  }
  Display *display = XOpenDisplay(NULL);
  if (!display) return 2;
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  Atom targets = XInternAtom(display, "TARGETS", False);
  Atom *listed = g_new0(Atom, (gsize)type_count + 2);
  listed[0] = targets;
  listed[1] = XInternAtom(display, "UTF8_STRING", False);
  for (int i = 0; i < type_count; i++) listed[i + 2] = XInternAtom(display, types[i], False);
  XSetSelectionOwner(display, clipboard, window, CurrentTime);
  if (XGetSelectionOwner(display, clipboard) != window) {
    fprintf(stderr, "could not take the clipboard\n");
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionClear) break;
    if (event.type != SelectionRequest) continue;
    XSelectionRequestEvent *request = &event.xselectionrequest;
    XSelectionEvent reply = {0};
    reply.type = SelectionNotify;
    reply.display = display;
    reply.requestor = request->requestor;
    reply.selection = request->selection;
    reply.target = request->target;
    reply.property = request->property != None ? request->property : request->target;
    reply.time = request->time;
    if (request->target == targets)
      XChangeProperty(display, request->requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                      (unsigned char *)listed, type_count + 2);
    else
      XChangeProperty(display, request->requestor, reply.property, request->target, 8, PropModeReplace,
                      (unsigned char *)bytes, (int)length);
    XSendEvent(display, request->requestor, False, NoEventMask, (XEvent *)&reply);
    XFlush(display);
  }
  XCloseDisplay(display);
  return 0;
}

int main(int argc, char **argv) {
  g_set_prgname("clipboard-tool");
  gtk_init(&argc, &argv);
  if (argc >= 3 && strcmp(argv[1], "set") == 0) return set_clipboard(argc - 2, argv + 2);
  if (argc == 3 && strcmp(argv[1], "get") == 0) return get_clipboard(argv[2]);
  if (argc == 2 && strcmp(argv[1], "targets") == 0) return list_targets();
  if (argc >= 3 && strcmp(argv[1], "echo") == 0) return echo_clipboard(argv[2], argc - 3, argv + 3);
  fprintf(stderr, "usage: %s set TYPE=FILE... | get TYPE | targets | echo FILE [TYPE...]\n", argv[0]);
  return 2;
}
