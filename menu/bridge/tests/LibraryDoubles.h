// Doubles of the presets library for bridge tests: the factories hand out
// the two managers, the presets manager the rule book and the preset.
#pragma once

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <utility>

#include "aaMenuApp/SdkFactories.h"
#include "aaMenuApp/testing/PresetsLibraryMocks.h"

namespace menutest {

inline psdk::presets::BookContext bookContext(int format, int content)
{
    psdk::presets::BookContext book;
    book.book_format_type = format;
    book.book_content_type = content;
    book.book_language = "en";
    return book;
}

// A book-open document as the reader writes it.
inline std::string bookDocument(const std::string& profile = "reader-1", const std::string& format = "ZV",
                         const std::string& extra = R"("display_width": 1264, "display_height": 1680, "orientation_type": "PORTRAIT")")
{
    std::string text = R"({"params": {"context": {"profile_ID": ")" + profile + R"(", "book_format_type": ")" + format +
                       R"(", "book_language": "en")";
    if (!extra.empty()) {
        text += ", " + extra;
    }
    return text + "}}}";
}

// Puts these doubles of the library's five factories in its place until
// the returned scope ends.
template <typename CreateWithUser, typename Create, typename DeleteContexts, typename CreateManager,
          typename DeleteManager>
std::unique_ptr<aaMenuApp::ScopedSdkFactories> installFactories(CreateWithUser& createWithUser, Create& create,
                                                                DeleteContexts& deleteContexts,
                                                                CreateManager& createManager,
                                                                DeleteManager& deleteManager)
{
    aaMenuApp::SdkFactories table;
    table.createContextManagerWithUserContext = createWithUser.AsStdFunction();
    table.createContextManager = create.AsStdFunction();
    table.deleteContextManager = deleteContexts.AsStdFunction();
    table.createPresetsManager = createManager.AsStdFunction();
    table.deletePresetsManager = deleteManager.AsStdFunction();
    return std::make_unique<aaMenuApp::ScopedSdkFactories>(std::move(table));
}

// The library's five factories as strict doubles, in its place while this
// lives, so that any call of them a test did not expect fails it.
struct StrictFactories {
    StrictFactories()
    {
        scope = installFactories(createWithUser, create, deleteContexts, createManager, deleteManager);
    }

    ::testing::StrictMock<::testing::MockFunction<std::shared_ptr<psdk::presets::ContextManager>(
        const psdk::presets::DeviceContext&, const psdk::presets::UserContext&, const psdk::presets::BookContext&,
        const psdk::presets::ViewContext&)>>
        createWithUser;
    ::testing::StrictMock<::testing::MockFunction<std::shared_ptr<psdk::presets::ContextManager>(
        const psdk::presets::DeviceContext&, const psdk::presets::BookContext&, const psdk::presets::ViewContext&)>>
        create;
    ::testing::StrictMock<::testing::MockFunction<void()>> deleteContexts;
    ::testing::StrictMock<::testing::MockFunction<std::shared_ptr<psdk::presets::ReadingPresetsManager>(
        const std::shared_ptr<psdk::presets::ContextManager>&)>>
        createManager;
    ::testing::StrictMock<::testing::MockFunction<void()>> deleteManager;
    std::unique_ptr<aaMenuApp::ScopedSdkFactories> scope;
};

struct LibraryDoubles {
    LibraryDoubles()
    {
        using ::testing::_;
        using ::testing::Return;
        scope = installFactories(createWithUser, create, deleteContexts, createManager, deleteManager);

        ON_CALL(createWithUser, Call(_, _, _, _)).WillByDefault(Return(contexts));
        ON_CALL(createManager, Call(_)).WillByDefault(Return(manager));
        ON_CALL(*manager, AaSettings()).WillByDefault(Return(rules));
        ON_CALL(*manager, ActivePreset()).WillByDefault(Return(preset));
        ON_CALL(*contexts, BookContext()).WillByDefault(Return(bookContext(1, 11)));
    }

    ::testing::NiceMock<::testing::MockFunction<std::shared_ptr<psdk::presets::ContextManager>(
        const psdk::presets::DeviceContext&, const psdk::presets::UserContext&, const psdk::presets::BookContext&,
        const psdk::presets::ViewContext&)>>
        createWithUser;
    ::testing::MockFunction<std::shared_ptr<psdk::presets::ContextManager>(
        const psdk::presets::DeviceContext&, const psdk::presets::BookContext&, const psdk::presets::ViewContext&)>
        create;
    ::testing::NiceMock<::testing::MockFunction<void()>> deleteContexts;
    ::testing::NiceMock<::testing::MockFunction<std::shared_ptr<psdk::presets::ReadingPresetsManager>(
        const std::shared_ptr<psdk::presets::ContextManager>&)>>
        createManager;
    ::testing::NiceMock<::testing::MockFunction<void()>> deleteManager;
    std::unique_ptr<aaMenuApp::ScopedSdkFactories> scope;

    std::shared_ptr<::testing::NiceMock<aaMenuApp::testing::MockContextManager>> contexts =
        std::make_shared<::testing::NiceMock<aaMenuApp::testing::MockContextManager>>();
    std::shared_ptr<::testing::NiceMock<aaMenuApp::testing::MockReadingPresetsManager>> manager =
        std::make_shared<::testing::NiceMock<aaMenuApp::testing::MockReadingPresetsManager>>();
    std::shared_ptr<::testing::NiceMock<aaMenuApp::testing::MockAaSettingsConfiguration>> rules =
        std::make_shared<::testing::NiceMock<aaMenuApp::testing::MockAaSettingsConfiguration>>();
    std::shared_ptr<::testing::NiceMock<aaMenuApp::testing::MockReadingPreset>> preset =
        std::make_shared<::testing::NiceMock<aaMenuApp::testing::MockReadingPreset>>();
};

}  // namespace menutest
