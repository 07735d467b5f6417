#pragma once
// What the command manager tests share: a handler that notes every action along the route,
// a fixture over a base of the test's choosing with a new current manager (the program's
// manager and command tables are given back afterwards), and writing a manager's bindings
// into a stream.

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "framework/app/action.h"
#include "framework/app/application.h"
#include "framework/app/command_manager.h"
#include "framework/core/archive.h"
#include "framework/core/memory_stream.h"
#include "framework/core/message.h"
#include "framework/core/startup_hooks.h"

namespace commandmanagertest {

// Takes every action along the route and notes "category/name" (and the title when set).
class CommandLog : public CmObject {
public:
    CmObject* clone() const override { return nullptr; }
    int32_t handleMessage(FMessage& message) override
    {
        auto* action = static_cast<GAction*>(message.getObject("Action"));
        if (action == nullptr)
            return 0;
        std::string entry = std::string(message.id() == GAction::kTest ? "test " : "") +
                            action->getCategory().text() + "/" + action->getName().text();
        if (!action->getTitle().equalsText(""))
            entry += " '" + std::string(action->getTitle().text()) + "'";
        heard.push_back(entry);
        return message.id() == GAction::kTest ? enabled : 1;
    }
    std::vector<std::string> heard;
    int32_t enabled = 1;
};

template <class Base>
class CommandManagerTestOn : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        // The program's start-up hooks run now, while the program's manager is current: the
        // defaults pool keeps the saver it registers for the run.
        FInitializer::runAll();
        programManager_ = gCommandManager;
        programCommands_ = application_commands();
        programEditorCommands_ = editor_commands();
        manager_ = new GCommandManager();
        manager_->addHandler(&log_);
    }
    void TearDown() override
    {
        manager_->removeHandler(&log_);
        manager_->release();
        gCommandManager = programManager_;
        set_application_commands(programCommands_);
        set_editor_commands(programEditorCommands_);
        set_command_editor_factory(nullptr);
        Base::TearDown();
    }

    std::string bindingsText() const
    {
        std::string text;
        const CmLinkedList& bindings = manager_->getKeyCommands();
        for (int32_t i = 0; i < bindings.count(); ++i) {
            auto* binding = static_cast<GKeyCommand*>(bindings.at(i));
            CmString key;
            binding->getKey().getText(key);
            text += std::string(binding->getName().text()) + "=" + key.text() + ";";
        }
        return text;
    }

    GCommandManager* manager_ = nullptr;
    CommandLog log_;
    GCommandManager* programManager_ = nullptr;

private:
    GApplicationCommands* programCommands_ = nullptr;
    GEditorCommands* programEditorCommands_ = nullptr;
};

inline GCommandManager* archiveInto(GCommandManager& from, FMemoryStream& stream)
{
    FArchive archive(stream, true);
    EXPECT_TRUE(from.write(archive));
    stream.rewind();
    return &from;
}

}  // namespace commandmanagertest
