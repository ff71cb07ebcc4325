// Book open and close: opening the presets library for the reader's book,
// or handing it the changed user and book contexts.
#include <memory>
#include <utility>

#include "aaMenuApp/AaMenuBridge.h"
#include "aaMenuApp/PagoraSDKWrapper.h"

namespace aaMenuApp {
namespace {

namespace psdkp = psdk::presets;
using utils::json::JsonContainer;

} // namespace

JsonContainer AaMenuBridge::onBookOpen(JsonContainer document)
{
    // Each step that changes the library clears openFinished first: an open
    // that failed after such a step left the library changed and the
    // visible list unbuilt, and the next open, which finds its contexts
    // already applied, must still rebuild and report.
    const bool changed = updateSDKWithNewContext(std::move(document)) || !openFinished;
    if (changed) {
        openFinished = false;
        updateSettingMetadata();
        openFinished = true;
    }
    JsonContainer result;
    if (changed || updatePending) {
        updatePending = false;
        result = updateActiveSettingAndEnabledState();
    }
    bookOpened = true;
    return result;
}

bool AaMenuBridge::updateSDKWithNewContext(JsonContainer document)
{
    JsonContainer context = document["params"]["context"];
    const psdkp::BookContext book = createBookContextFromOpenBookParams(context);
    const psdkp::UserContext user = createUserContextFromOpenBookParams(context);

    // A library that only the settings migration opened has no rule book
    // and no observer yet: it takes the first-open path, where the
    // library's factories hand the contexts to the context manager it
    // already has.
    if (sdkWrapper->contextManager.object && sdkWrapper->aaSettingsConfiguration.object) {
        const psdkp::BookContext currentBook =
            sdkWrapper->contextManager.invoke("BookContext", &psdkp::ContextManager::BookContext);
        const psdkp::UserContext currentUser =
            sdkWrapper->contextManager.invoke("UserContext", &psdkp::ContextManager::UserContext);
        bool changed = false;
        if (user.direct_id != currentUser.direct_id || user.user_type != currentUser.user_type) {
            openFinished = false;
            sdkWrapper->contextManager.invoke("SetUserContext", &psdkp::ContextManager::SetUserContext, user);
            changed = true;
        }
        if (book.book_flags != currentBook.book_flags || book.book_language != currentBook.book_language ||
            book.book_content_type != currentBook.book_content_type ||
            book.book_format_type != currentBook.book_format_type) {
            openFinished = false;
            sdkWrapper->contextManager.invoke("SetBookContext", &psdkp::ContextManager::SetBookContext, book);
            changed = true;
        }
        // The first open failed between opening the library and
        // registering: without this the bridge would never hear a change.
        if (!observerAdded) {
            openFinished = false;
            addPresetsObserver();
            changed = true;
        }
        return changed;
    }

    const psdkp::DeviceContext device = createDeviceContextFromOpenBookParams(context);
    const psdkp::ViewContext view = createViewContextFromOpenBookParams(context);
    openFinished = false;
    // A presets manager made by this opening has no observer yet.
    observerAdded = false;
    sdkWrapper->createSDKWithContexts(device, user, book, view);
    addPresetsObserver();
    return true;
}

void AaMenuBridge::addPresetsObserver()
{
    // Passed as the bridge itself, so that the call line names the bridge.
    std::shared_ptr<AaMenuBridge> self = shared_from_this();
    sdkWrapper->presetManager.invoke("AddObserver", &psdkp::ReadingPresetsManager::AddObserver, self);
    observerAdded = true;
}

void AaMenuBridge::onBookClosed()
{
    bookOpened = false;
}

void AaMenuBridge::prepareForShutdown()
{
    // Every value queued so far reaches the reader before the library
    // closes; the flushes make no library call, so the order is safe.
    executor.stop(true);
    sdkWrapper->prepareForShutdown();
}

} // namespace aaMenuApp
