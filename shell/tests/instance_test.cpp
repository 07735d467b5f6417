// The single instance: a second start hands its command-line file to the running one, or
// brings it forward without a file, and ends at once. The hand-over crosses a local socket
// and a thread of the first instance, so these run on the real clock with short limits.

#include <atomic>
#include "platform/base/clock.h"
#include "platform/win/windows/single_instance.h"
#include "song/files/file_stream.h"
#include "shell/tests/shell_fixture.h"

namespace {

using namespace shellstart;

class Instance : public ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        name_ = "lumisel-test-" + std::to_string(getpid()) + "-" + std::to_string(counter());
        set_instance_name(name_);
        ASSERT_EQ(first_.acquire(name_), plat::Error::Success);
        ASSERT_TRUE(register_window_classes());
        pw::CreateInfo info;
        info.class_name = kFrameClass;
        info.style = pw::Style::OverlappedWindow | pw::Style::Visible;
        frame_ = pw::create_window(info);
        ASSERT_TRUE(frame_);
        ASSERT_TRUE(first_.serve(kFrameClass, kHandOverMessage));
        song_file_path[0] = 0;
    }
    void TearDown() override
    {
        first_.release();
        unregister_window_classes();
        ProgramFolder::TearDown();
    }

    // Handles the frame's messages until the hand-over has arrived, at most a few seconds.
    void pump_hand_over()
    {
        const plat::Deadline deadline(5000);
        pw::Message m;
        while (!deadline.expired()) {
            if (pw::peek_message(m, {}, 0, 0, pw::Pm::Remove)) {
                pw::dispatch_message(m);
                if (m.id == kHandOverMessage)
                    return;
            } else {
                pw::wait_message_for(20);
            }
        }
        ADD_FAILURE() << "no hand-over arrived";
    }

    std::string name_;
    pw::SingleInstance first_;
    pw::WinId frame_;
};

TEST_F(Instance, ASecondStartHandsItsFileOverAndEnds)
{
    EXPECT_EQ(shell_main(plat::program_module().v, "C:\\songs\\second.all"), 0);
    EXPECT_EQ(frame_window, frame_) << "the second start made no frame of its own";
    pump_hand_over();
    EXPECT_STREQ(song_file_path, "C:\\songs\\second.all") << "the running instance opened the handed file";
}

TEST_F(Instance, ASecondStartWithoutAFileRestoresTheRunningFrame)
{
    frame_window = frame_;
    pw::show_window(frame_, pw::Show::Minimize);
    ASSERT_TRUE(pw::is_iconic(frame_));
    EXPECT_EQ(shell_main(plat::program_module().v, ""), 0);
    pump_hand_over();
    EXPECT_FALSE(pw::is_iconic(frame_));
    EXPECT_STREQ(song_file_path, "") << "nothing was opened";
}

}  // namespace
