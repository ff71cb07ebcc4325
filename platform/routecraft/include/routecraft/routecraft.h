// URL and header builder for requests to the device's back ends.
// Thread-safe: each thread's calls touch only that thread's own text.
#ifndef ROUTECRAFT_ROUTECRAFT_H
#define ROUTECRAFT_ROUTECRAFT_H

#include <glib.h>

#ifdef __cplusplus
extern "C" {
#endif

// Stores into *url (when `url` is not null) the URL of the request kind
// `kind` with the parameters of `params` (texts to texts): "http://127.0.0.1/"
// + kind + "?" + key=value pairs in byte-wise key order joined by "&", kind,
// keys and values percent-encoded (all but letters, digits and "-._~").
// A null `params` counts as empty. The text belongs to the library and stays
// valid until this thread's next call; callers never free it.
// Returns 0; -1 with the empty text stored when `kind` is null, and -1 with
// nothing stored when `url` is null.
int getUrl(const char* kind, GHashTable* params, char** url);

// Inserts the headers every back-end request carries into `headers` (texts
// to texts, created with g_str_hash and g_str_equal): two pairs of static
// texts that stay valid for the life of the process, replacing the values
// of pairs of the same names. Returns 0, or -1 when `headers` is null.
int getAllZentroHeaders(GHashTable* headers);

#ifdef __cplusplus
}
#endif

#endif  // ROUTECRAFT_ROUTECRAFT_H
