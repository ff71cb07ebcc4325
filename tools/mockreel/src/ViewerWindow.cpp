#include "ViewerWindow.h"

#include "Viewer.h"
#include "panecraft/panecraft.h"

#include <gtk/gtk.h>

#include <stdlib.h>

namespace {

// Touch-screen behaviour (no hover, no drags that swallow taps, no
// mnemonics) and a black-on-white look without bevels, for an e-paper panel.
const char kResourceText[] =
    "gtk-touchscreen-mode = 1\n"
    "gtk-enable-mnemonics = 0\n"
    "gtk-dnd-drag-threshold = 99999\n"
    "style \"default\" {\n"
    "  bg[NORMAL] = \"#FFFFFF\"\n"
    "  fg[NORMAL] = \"#000000\"\n"
    "  bg[INSENSITIVE] = \"#FFFFFF\"\n"
    "  fg[INSENSITIVE] = \"#808080\"\n"
    "  bg[PRELIGHT] = \"#FFFFFF\"\n"
    "  GtkWidget::focus-padding = 0\n"
    "  GtkWidget::focus-line-width = 0\n"
    "}\n"
    "style \"button\" {\n"
    "  bg[INSENSITIVE] = \"#FFFFFF\"\n"
    "  fg[ACTIVE] = \"#000000\"\n"
    "  xthickness = 0\n"
    "  ythickness = 0\n"
    "  GtkButton::inner-border = {0, 0, 0, 0}\n"
    "}\n"
    "style \"label\" {\n"
    "  fg[INSENSITIVE] = \"#808080\"\n"
    "  fg[ACTIVE] = \"#FFFFFF\"\n"
    "  bg[ACTIVE] = \"#000000\"\n"
    "}\n"
    "class \"GtkWidget\" style \"default\"\n"
    "class \"GtkButton\" style \"button\"\n"
    "class \"GtkLabel\" style \"label\"\n";

struct Viewer {
  ViewerState state;
  GtkWidget* drawingArea;
  GtkWidget* notebook;
  int homePage;
  int imagePage;
};

Viewer viewer;

void nameWindow(GtkWidget* window) {
  PanecraftName* name = panecraft_name_create();
  if (!name) return;
  panecraft_name_add_id(name, "com.tamsel.Mockreel");
  panecraft_name_set_wholescreen(name, 1);
  if (char* text = panecraft_name_to_text(name)) {
    gtk_window_set_title(GTK_WINDOW(window), text);
    free(text);
  }
  panecraft_name_free(name);
}

gboolean drawCloseCross(GtkWidget* widget, GdkEventExpose*, gpointer) {
  const GtkAllocation& area = widget->allocation;
  cairo_t* cr = gdk_cairo_create(widget->window);
  const double centreX = area.x + area.width / 2.0;
  const double centreY = area.y + area.height / 2.0;
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 5);
  cairo_move_to(cr, centreX - 22, centreY - 22);
  cairo_line_to(cr, centreX + 22, centreY + 22);
  cairo_move_to(cr, centreX + 22, centreY - 22);
  cairo_line_to(cr, centreX - 22, centreY + 22);
  cairo_stroke(cr);
  if (gtk_widget_get_state(widget) == GTK_STATE_ACTIVE) {
    cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, area.x, area.y, area.width, area.height);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  return FALSE;
}

gboolean drawFolderFrame(GtkWidget* widget, GdkEventExpose*, gpointer) {
  const GtkAllocation& area = widget->allocation;
  cairo_t* cr = gdk_cairo_create(widget->window);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 2);
  // The line is centred on the path: 1 px in keeps both pixels inside.
  cairo_rectangle(cr, area.x + 1, area.y + 1, area.width - 2, area.height - 2);
  cairo_stroke(cr);
  cairo_destroy(cr);
  return FALSE;
}

void openFolder(GtkButton*, gpointer folder) {
  viewerOpenPrototype(&viewer.state, static_cast<const char*>(folder));
  gtk_notebook_set_current_page(GTK_NOTEBOOK(viewer.notebook), viewer.imagePage);
  gtk_widget_queue_draw(viewer.drawingArea);
}

void freeFolderPath(gpointer folder, GClosure*) { g_free(folder); }

gboolean drawImagePage(GtkWidget* widget, GdkEventExpose*, gpointer) {
  const GreyPicture* picture = viewerCurrentImage(&viewer.state);
  if (picture) {
    gdk_draw_gray_image(widget->window, widget->style->fg_gc[GTK_STATE_NORMAL], 0, 0, picture->width,
                        picture->height, GDK_RGB_DITHER_NONE, picture->pixels, picture->width);
  }
  return TRUE;
}

gboolean ignorePress(GtkWidget*, GdkEventButton*, gpointer) { return FALSE; }

gboolean tap(GtkWidget* widget, GdkEventButton* event, gpointer) {
  if (viewerTap(&viewer.state, event->button, static_cast<int>(event->x_root), static_cast<int>(event->y_root))) {
    gtk_widget_queue_draw(widget);
  }
  return TRUE;
}

gboolean scroll(GtkWidget* widget, GdkEventScroll* event, gpointer) {
  ScrollDirection direction;
  switch (event->direction) {
    case GDK_SCROLL_UP: direction = ScrollDirection::Up; break;
    case GDK_SCROLL_DOWN: direction = ScrollDirection::Down; break;
    case GDK_SCROLL_LEFT: direction = ScrollDirection::Left; break;
    case GDK_SCROLL_RIGHT: direction = ScrollDirection::Right; break;
    default: return FALSE;
  }
  switch (viewerScroll(&viewer.state, direction)) {
    case ScrollOutcome::Home: gtk_notebook_set_current_page(GTK_NOTEBOOK(viewer.notebook), viewer.homePage); break;
    case ScrollOutcome::Redraw: gtk_widget_queue_draw(widget); break;
    case ScrollOutcome::Nothing: break;
  }
  return TRUE;
}

GtkWidget* buildHomePage(const char* prototypesFolder) {
  GtkWidget* page = gtk_fixed_new();

  GtkWidget* title = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(title), "<span font_desc=\"10.0\">Prototypes for demo</span>");
  gtk_fixed_put(GTK_FIXED(page), title, 50, 350);

  GtkWidget* close = gtk_button_new();
  gtk_widget_set_size_request(close, 100, 100);
  g_signal_connect(close, "clicked", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect_after(close, "expose-event", G_CALLBACK(drawCloseCross), nullptr);
  gtk_fixed_put(GTK_FIXED(page), close, 880, 250);

  GtkWidget* table = gtk_table_new(5, 2, TRUE);
  gtk_table_set_row_spacings(GTK_TABLE(table), 50);
  gtk_table_set_col_spacings(GTK_TABLE(table), 150);
  gtk_widget_set_size_request(table, 650, 600);
  gtk_fixed_put(GTK_FIXED(page), table, 200, 500);

  for (const HomeButton& entry : listHomeButtons(prototypesFolder)) {
    GtkWidget* button = gtk_button_new_with_label(entry.name.c_str());
    gtk_widget_set_size_request(button, 250, 100);
    g_signal_connect_data(button, "clicked", G_CALLBACK(openFolder),
                          g_build_filename(prototypesFolder, entry.name.c_str(), nullptr), freeFolderPath,
                          GConnectFlags(0));
    g_signal_connect_after(button, "expose-event", G_CALLBACK(drawFolderFrame), nullptr);
    gtk_table_attach(GTK_TABLE(table), button, entry.column, entry.column + 1, entry.row, entry.row + 1, GTK_FILL,
                     GTK_FILL, 0, 0);
  }
  return page;
}

GtkWidget* buildImagePage() {
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK);
  g_signal_connect(area, "expose-event", G_CALLBACK(drawImagePage), nullptr);
  g_signal_connect(area, "button-press-event", G_CALLBACK(ignorePress), nullptr);
  g_signal_connect(area, "button-release-event", G_CALLBACK(tap), nullptr);
  g_signal_connect(area, "scroll-event", G_CALLBACK(scroll), nullptr);
  return area;
}

}  // namespace

int runViewerWindow(const char* prototypesFolder) {
  gtk_rc_parse_string(kResourceText);
  viewerInit(&viewer.state);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  nameWindow(window);
  gtk_window_fullscreen(GTK_WINDOW(window));
  // A window closed by the window manager would otherwise leave the
  // program running with nothing on screen.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  viewer.notebook = gtk_notebook_new();
  gtk_notebook_set_show_tabs(GTK_NOTEBOOK(viewer.notebook), FALSE);
  gtk_notebook_set_show_border(GTK_NOTEBOOK(viewer.notebook), FALSE);
  gtk_container_add(GTK_CONTAINER(window), viewer.notebook);

  viewer.homePage = gtk_notebook_append_page(GTK_NOTEBOOK(viewer.notebook), buildHomePage(prototypesFolder), nullptr);
  viewer.drawingArea = buildImagePage();
  viewer.imagePage = gtk_notebook_append_page(GTK_NOTEBOOK(viewer.notebook), viewer.drawingArea, nullptr);

  gtk_widget_show_all(window);
  gtk_main();

  viewerRelease(&viewer.state);
  return 0;
}
