/*
 * libRegistra: the application registry, asked which file extension belongs
 * to a media type.
 *
 * A registry handle is opened, used and closed by one caller; separate
 * handles may be used on different threads at the same time. The table of
 * media types is built in and never changes.
 *
 * All results are int codes, 0 on success; see RegResult.
 */
#ifndef REGISTRA_REGISTRA_H
#define REGISTRA_REGISTRA_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RegRegistry RegRegistry;
typedef RegRegistry* RegHandle;

typedef enum RegResult {
    REG_OK = 0,
    /* a null argument */
    REG_ERR_INVALID_ARG = 1,
    /* the media type has no entry */
    REG_ERR_NOT_FOUND = 2,
    /* memory ran out */
    REG_ERR_NO_MEMORY = 3
} RegResult;

/* Opens the registry into *handle. On failure *handle is left null. */
int RegOpenRegistry(RegHandle* handle);

/* The extension of mediaType, without a dot ("pdf"), as a text allocated
 * with malloc that the caller frees with free, in *extension. The media
 * type is matched without regard to case; parameters after ";" and blanks
 * around the type are ignored ("Text/Plain; charset=utf-8" is "txt"). For
 * an unknown type, or on any failure, *extension is left null and the
 * result is non-zero. */
int RegGetExtension(RegHandle handle, const char* mediaType, char** extension);

/* Closes the handle; a null handle is ignored. */
int RegCloseRegistry(RegHandle handle);

#ifdef __cplusplus
}
#endif

#endif /* REGISTRA_REGISTRA_H */
