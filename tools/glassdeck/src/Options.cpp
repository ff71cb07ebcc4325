#include "Options.h"

#include <glib.h>

namespace glassdeck {

bool parseOptions(int* argc, char*** argv, Options* options, std::string* error) {
  gint port = options->port;
  gchar* password = nullptr;
  GOptionEntry entries[] = {
      {"port", 'p', 0, G_OPTION_ARG_INT, &port, "port to listen", nullptr},
      {"password", 'a', 0, G_OPTION_ARG_STRING, &password, "Use password for http authentication", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  GOptionContext* context = g_option_context_new("- Screen Control with WREN");
  g_option_context_add_main_entries(context, entries, nullptr);
  GError* failure = nullptr;
  const bool parsed = g_option_context_parse(context, argc, argv, &failure);
  g_option_context_free(context);
  if (!parsed) {
    *error = failure ? failure->message : "unknown error";
    g_clear_error(&failure);
    g_free(password);
    return false;
  }
  // A word left over is most likely a password typed without -a: serving
  // without one would leave the screen unguarded and the user unaware. The
  // word itself is not repeated, since it may be that password.
  if (*argc > 1) {
    *error = "unexpected argument after the options (a password is given with -a PASSWORD)";
    g_free(password);
    return false;
  }
  options->port = port;
  // An empty password guards nothing; taking it as one would open the
  // screen to every interface with no real check.
  if (password && *password) {
    options->hasPassword = true;
    options->password = password;
  } else if (password) {
    options->emptyPassword = true;
  }
  g_free(password);
  return true;
}

}  // namespace glassdeck
