/*
 * libvesk: client of the device bus.
 *
 * A handle stands for one service of the calling process. Opening it takes the
 * service's name on the bus; other processes can then set the properties it
 * registers and receive the events it sends. Every function may be called from
 * any thread, on one handle from several threads at once.
 *
 * Callbacks (property setters and getters, hash-array properties, events) run
 * on one dispatch thread owned by the library, never on a main loop of the
 * caller. The one exception is a get or set addressed to a service opened in
 * this same process: it is answered directly, on the calling thread, without
 * going through the bus. No synchronous call waits on the dispatch thread, so a
 * callback may itself get or set properties and send events.
 *
 * All results are int codes, 0 on success; see VeskResult. A status returned by
 * a setter or hash-array callback of the remote service is passed back to the
 * caller unchanged.
 *
 * Names (services, properties, events, hash keys) must be UTF-8 to travel on
 * the bus. Text values (of string properties, event parameters and hash
 * arrays) are any bytes up to the NUL and arrive byte for byte.
 *
 * Text results are NUL-terminated. Property texts returned by
 * VeskGetStringProperty are allocated with malloc and released by the caller
 * with free; texts of events and hash arrays belong to their event or array.
 */
#ifndef VESK_VESK_H
#define VESK_VESK_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An open service of this process. */
typedef struct VeskHandleStruct VeskHandleStruct;
/* A bus event: its name, its source service and its parameters in order. */
typedef struct VeskEventStruct VeskEventStruct;
/* A list of hashes (index 0, 1, ...), each mapping keys to an int, a text or a
 * blob. */
typedef struct VeskHasharrayStruct VeskHasharrayStruct;

typedef enum VeskResult {
    VESK_OK = 0,
    /* a null or malformed argument, or a hash index out of range */
    VESK_ERR_INVALID_ARG = 80,
    /* the addressed service is not on the bus */
    VESK_ERR_NO_SERVICE = 81,
    /* the key is absent from the hash */
    VESK_ERR_KEY_ABSENT = 82,
    /* the property was never registered nor set */
    VESK_ERR_NO_PROPERTY = 83,
    /* the value has another type than the one asked for */
    VESK_ERR_TYPE = 84,
    /* every parameter of the event has been read */
    VESK_ERR_NO_MORE_PARAMS = 85,
    /* the bus could not be reached or the call failed on the way */
    VESK_ERR_BUS = 86,
    /* the service did not answer in time */
    VESK_ERR_TIMEOUT = 87,
    /* a callback of the service failed without a status of its own */
    VESK_ERR_CALLBACK = 88,
    /* another handle, of this process or another, holds the service's name */
    VESK_ERR_NAME_TAKEN = 89
} VeskResult;

/* Event callback: eventName is the event's name; event and its texts are valid
 * until the callback returns. The result is ignored. */
typedef int (*VeskEventCallback)(VeskHandleStruct* handle, const char* eventName,
                                 VeskEventStruct* event, void* userData);

/* String property getter: stores in *value a text allocated with malloc (the
 * library frees it) and returns 0, or returns a non-zero status. */
typedef int (*VeskStringGetter)(VeskHandleStruct* handle, const char* property,
                                char** value, void* userData);

/* String property setter: called with the new value set by another process;
 * its result is the status that the setter's caller gets. */
typedef int (*VeskStringSetter)(VeskHandleStruct* handle, const char* property,
                                const char* value, void* userData);

/* Hash-array property callback: input is the request, output an empty array
 * that is sent back as the reply; both belong to the library. The result is
 * the status that the requester gets. */
typedef int (*VeskHasharrayCallback)(VeskHandleStruct* handle, const char* property,
                                     VeskHasharrayStruct* input,
                                     VeskHasharrayStruct* output, void* userData);

/* ---- handles ---- */

/* Opens the service: connects to the bus named by the environment variable
 * VESK_BUS_ADDRESS and takes the service's name. Null when the bus cannot be
 * reached or another handle (of any process) holds the name. */
VeskHandleStruct* VeskOpen(const char* service);

/* Flags of VeskOpenExt. */
enum {
    /* connect, but leave the name to VeskPublish */
    VESK_OPEN_UNPUBLISHED = 1
};

/* Opens the service as VeskOpen does, and tells why an open failed: *status
 * (when not null) receives 0, VESK_ERR_NAME_TAKEN, VESK_ERR_BUS when the bus
 * cannot be reached, or VESK_ERR_INVALID_ARG for a name that cannot be one.
 * *holder (when not null) receives, on VESK_ERR_NAME_TAKEN, the process id of
 * the name's holder as the bus tells it, and 0 otherwise or when the bus does
 * not tell.
 *
 * With VESK_OPEN_UNPUBLISHED the handle is connected but does not take the
 * name: no other process reaches the service (its calls are told
 * VESK_ERR_NO_SERVICE) and its events reach nobody, until VeskPublish. A
 * service can so register every property before the first set can come,
 * rather than take a set that no setter hears. No other handle of this
 * process can open the name meanwhile. */
VeskHandleStruct* VeskOpenExt(const char* service, unsigned flags, int* status, int* holder);

/* Takes the name of a handle opened with VESK_OPEN_UNPUBLISHED: 0 once the
 * name is the handle's (also when it was already), else the status and
 * holder of VeskOpenExt; the handle then stays unpublished. */
int VeskPublish(VeskHandleStruct* handle, int* holder);

/* Releases the name, drops the handle's registrations and subscriptions and
 * frees the handle. Called from outside the dispatch thread, it returns once
 * no callback of this handle is running there. Texts already returned stay
 * valid. */
int VeskClose(VeskHandleStruct* handle);

/* Lost-bus callback: the handle's connection was closed by the bus's side
 * (its daemon stopped, crashed or was restarted). The name, registrations and
 * subscriptions went with it: every later call through the handle fails. */
typedef void (*VeskLostCallback)(VeskHandleStruct* handle, void* userData);

/* Sets the handle's lost-bus callback, replacing an earlier one; a null
 * callback clears it. The callback is called at most once, on a thread of
 * the library's own that runs nothing else (so it comes while the dispatch
 * thread or the caller's main loop is busy or blocked), and at once there
 * when the connection is already gone. Nothing is polled: an idle process
 * sleeps until the close. A bus that is only slow or stalled is no close.
 * Once a call returns (and once VeskClose returns), the callback set before
 * it is neither running nor called again; so it must not be called from the
 * callback itself, nor VeskClose on the handle. */
int VeskSetLostCallback(VeskHandleStruct* handle, VeskLostCallback callback, void* userData);

/* ---- properties of a service (another one or this handle's own) ---- */

int VeskGetIntProperty(VeskHandleStruct* handle, const char* service,
                       const char* property, int* value);
/* On success *value is a malloc'ed text that the caller frees with free;
 * on failure it is null. */
int VeskGetStringProperty(VeskHandleStruct* handle, const char* service,
                          const char* property, char** value);
int VeskSetIntProperty(VeskHandleStruct* handle, const char* service,
                       const char* property, int value);
int VeskSetStringProperty(VeskHandleStruct* handle, const char* service,
                          const char* property, const char* value);

/* Sets a hash-array property of a service. When the service answered, *reply
 * receives a new array (its reply, possibly empty) that the caller frees with
 * VeskHasharrayFree, and the result is the service's status; otherwise *reply
 * is null and the result is the library's error code. */
int VeskSetHasharrayProperty(VeskHandleStruct* handle, const char* service,
                             const char* property, const VeskHasharrayStruct* input,
                             VeskHasharrayStruct** reply);

/* ---- properties of this handle's service ---- */

/* Registers a string property. getter and setter may each be null: without a
 * getter a get answers the last value set; without a setter a set only
 * stores the value. A value is stored when the setter returns 0. Registering
 * the name again replaces the earlier registration. */
int VeskRegisterStringProperty(VeskHandleStruct* handle, const char* property,
                               VeskStringGetter getter, VeskStringSetter setter,
                               void* userData);

/* Registers a hash-array property served by callback (not null). */
int VeskRegisterHasharrayProperty(VeskHandleStruct* handle, const char* property,
                                  VeskHasharrayCallback callback, void* userData);

/* ---- events ---- */

/* Calls callback for every event named eventName that the service publisher
 * sends. A subscription with the same publisher, event, callback and user
 * data as an earlier one changes nothing: the callback runs once per event. */
int VeskSubscribeExt(VeskHandleStruct* handle, const char* publisher,
                     const char* eventName, VeskEventCallback callback,
                     void* userData);

/* A new event of the handle's service, without parameters; null on a bad
 * argument. Freed with VeskEventFree. */
VeskEventStruct* VeskNewEvent(VeskHandleStruct* handle, const char* eventName);
/* Sends the event to its subscribers; the event stays the caller's. */
int VeskSendEvent(VeskHandleStruct* handle, VeskEventStruct* event);
void VeskEventFree(VeskEventStruct* event);

/* Texts owned by the event; null for a null event. The source is the
 * publishing service's name. */
const char* VeskGetEventSource(const VeskEventStruct* event);
const char* VeskGetEventName(const VeskEventStruct* event);

/* Append a parameter. */
int VeskAddIntParam(VeskEventStruct* event, int value);
int VeskAddStringParam(VeskEventStruct* event, const char* value);
/* Read the next parameter. A parameter of another type gives VESK_ERR_TYPE and
 * is not consumed; past the last one, VESK_ERR_NO_MORE_PARAMS. The text
 * belongs to the event. */
int VeskGetIntParam(VeskEventStruct* event, int* value);
int VeskGetStringParam(VeskEventStruct* event, const char** value);
/* The next read returns the first parameter again. */
int VeskRewindParams(VeskEventStruct* event);

/* ---- hash arrays ---- */

VeskHasharrayStruct* VeskHasharrayNew(void);
void VeskHasharrayFree(VeskHasharrayStruct* array);

/* Number of hashes; 0 for a null array. */
int VeskHasharrayGetHashCount(const VeskHasharrayStruct* array);
/* Appends an empty hash and stores its index in *index. */
int VeskHasharrayAddHash(VeskHasharrayStruct* array, int* index);

/* Reads of key in hash index: VESK_ERR_KEY_ABSENT when the hash has no such
 * key, VESK_ERR_TYPE when it holds another type. Texts and blobs belong to the
 * array. */
int VeskHasharrayGetString(const VeskHasharrayStruct* array, int index,
                           const char* key, const char** value);
int VeskHasharrayGetInt(const VeskHasharrayStruct* array, int index,
                        const char* key, int* value);
int VeskHasharrayGetBlob(const VeskHasharrayStruct* array, int index,
                         const char* key, const void** value, size_t* length);

/* Store a value under key in hash index, replacing a value already there. */
int VeskHasharrayPutString(VeskHasharrayStruct* array, int index, const char* key,
                           const char* value);
int VeskHasharrayPutInt(VeskHasharrayStruct* array, int index, const char* key,
                        int value);
int VeskHasharrayPutBlob(VeskHasharrayStruct* array, int index, const char* key,
                         const void* value, size_t length);

#ifdef __cplusplus
}
#endif

#endif /* VESK_VESK_H */
