// The network settings file in a temporary working folder: the three lines written, what reading takes
// and leaves, values that must not add keys, port texts, a named pipe in the file's place, and failed or
// refused writes (injected through the file layer's seam: the tests run as root, which writes anywhere).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/launcher_model.h"
#include "netplay/network_settings.h"
#include "platform/platform_files.h"
#include "support/test_support.h"

namespace {

// Each test runs with a fresh temporary folder as the working directory, so the settings file the
// code under test opens lands inside that folder; the stderr check for "saves/netplay/network
// settings" shows the path is relative. The destructor puts the old working directory back.
class NetworkSettings : public ::testing::Test {
protected:
    NetworkSettings() : model_(std::make_unique<LauncherModel>())
    {
        // The old working directory is saved before switching, so the destructor can return to it
        // and later tests are not left inside a folder that is about to be removed.
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        // Zeroing the whole model leaves every field that is not set below as an empty string or
        // zero, so a read that takes nothing leaves it visibly unchanged.
        std::memset(model_.get(), 0, sizeof(LauncherModel));
        // The lobby's defaults before the file is read.
        std::strcpy(m().host_port, "7777");
        std::strcpy(m().host_address, "Detecting...");
    }
    ~NetworkSettings() override
    {
        // Faults are cleared here as well as in the tests, so a test that stops early cannot leave
        // an injected fault active for the next test.
        platform_files_set_faults(nullptr);
        std::filesystem::current_path(old_cwd_);
    }
    LauncherModel &m() { return *model_; }
    // The path is built from dir_ rather than the working directory, so the checks look at the
    // same file whatever the code under test does to the directory. The file name contains a
    // space.
    std::filesystem::path file() const { return dir_ / "saves" / "netplay" / "network settings"; }
    std::string text() const { return testsupport::read_text(file()); }
    // The temporary folder starts empty, so the parent folders are made before a test writes its
    // own file.
    void write(const std::string &text)
    {
        std::filesystem::create_directories(file().parent_path());
        testsupport::write_text(file(), text);
    }

    // The destructor body restores the working directory before any member is destroyed; dir_ is
    // declared first, so it is destroyed last.
    testsupport::TempDir dir_;
    std::filesystem::path old_cwd_;
    std::unique_ptr<LauncherModel> model_;
};

TEST_F(NetworkSettings, WritesThreeLinesIntoSavesNetplay)
{
    std::strcpy(m().lobby_url, "wss://lobby.test/v1");
    std::strcpy(m().host_address, "192.168.1.20");
    std::strcpy(m().preferred_address, "10.0.0.5");
    std::strcpy(m().host_port, "7001");
    EXPECT_EQ(np_write_network_settings(&m()), 0);
    EXPECT_EQ(text(), "lobby_url=wss://lobby.test/v1\npreferred_ip=10.0.0.5\npreferred_port=7001\n");
    // On this platform a literal backslash would make one folder named "saves\netplay"; its
    // absence shows the path was split into two nested folders.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "saves\\netplay"));

    // With no address preferred, the one shown is kept.
    m().preferred_address[0] = '\0';
    // With preferred_address empty, the shown host_address is written as preferred_ip. A
    // successful write also leaves netplay_status empty.
    EXPECT_EQ(np_write_network_settings(&m()), 0);
    EXPECT_EQ(text(), "lobby_url=wss://lobby.test/v1\npreferred_ip=192.168.1.20\npreferred_port=7001\n");
    EXPECT_STREQ(m().netplay_status, "");
}

TEST_F(NetworkSettings, ReadingTakesExactKeysAndNonEmptyValues)
{
    // Keys must match exactly: "lobby_url " (with a trailing space) is a different key, so it is
    // ignored. The trailing \r of a CRLF line is dropped, because the port reads back as "7002"
    // and not "7002\r". Unknown keys and lines with no '=' are skipped, and the read still returns
    // 1.
    write("lobby_url = wss://spaced\n"
          "preferred_ip=\n"
          "preferred_port=7002\r\n"
          "unknown=1\n"
          "no equals sign\n");
    EXPECT_EQ(np_read_network_settings(&m()), 1);
    EXPECT_STREQ(m().lobby_url, "") << "spaces around '=' make another key";
    EXPECT_STREQ(m().host_address, "Detecting...") << "an empty value keeps the default";
    EXPECT_STREQ(m().preferred_address, "");
    EXPECT_STREQ(m().host_port, "7002");

    // A preferred_ip value fills both host_address and preferred_address.
    write("lobby_url=wss://lobby.test\npreferred_ip=10.1.1.1\n");
    EXPECT_EQ(np_read_network_settings(&m()), 1);
    EXPECT_STREQ(m().lobby_url, "wss://lobby.test");
    EXPECT_STREQ(m().host_address, "10.1.1.1");
    EXPECT_STREQ(m().preferred_address, "10.1.1.1");
}

TEST_F(NetworkSettings, WhatWasWrittenReadsBack)
{
    std::strcpy(m().lobby_url, "wss://lobby.test");
    std::strcpy(m().preferred_address, "10.0.0.5");
    std::strcpy(m().host_port, "7100");
    ASSERT_EQ(np_write_network_settings(&m()), 0);
    // A fresh, zeroed model shows that every value below comes only from the file.
    auto fresh = std::make_unique<LauncherModel>();
    std::memset(fresh.get(), 0, sizeof(LauncherModel));
    EXPECT_EQ(np_read_network_settings(fresh.get()), 1);
    EXPECT_STREQ(fresh->lobby_url, "wss://lobby.test");
    EXPECT_STREQ(fresh->host_address, "10.0.0.5");
    EXPECT_STREQ(fresh->preferred_address, "10.0.0.5");
    EXPECT_STREQ(fresh->host_port, "7100");
}

TEST_F(NetworkSettings, APortIsReadAndWrittenOnlyAsAPort)
{
    // Each text is outside 1..65535 or is not plain digits: zero, one past the top, a letter, six
    // digits, a colon, a leading space and a sign. Reading keeps the default 7777, and writing
    // gives an empty preferred_port value.
    for (const char *value : {"0", "65536", "7a", "123456", "70:80", " 7000", "-1"}) {
        SCOPED_TRACE(value);
        std::strcpy(m().host_port, "7777");
        write(std::string("preferred_port=") + value + "\n");
        np_read_network_settings(&m());
        EXPECT_STREQ(m().host_port, "7777");

        std::strcpy(m().host_port, value);
        ASSERT_EQ(np_write_network_settings(&m()), 0);
        // The leading "\n" makes the search match a whole line whose value is empty, not just the
        // end of some other line.
        EXPECT_NE(text().find("\npreferred_port=\n"), std::string::npos) << text();
    }
    // 65535 is the top of the accepted range and is read as it stands.
    write("preferred_port=65535\n");
    np_read_network_settings(&m());
    EXPECT_STREQ(m().host_port, "65535");
}

TEST_F(NetworkSettings, AValueCannotAddAKey)
{
    std::strcpy(m().lobby_url, "wss://evil\npreferred_ip=6.6.6.6\r");
    std::strcpy(m().host_address, "10.0.0.9\x01");
    ASSERT_EQ(np_write_network_settings(&m()), 0);
    EXPECT_EQ(text(), "lobby_url=wss://evilpreferred_ip=6.6.6.6\npreferred_ip=10.0.0.9\npreferred_port=7777\n");
}

TEST_F(NetworkSettings, AMissingFileChangesNothing)
{
    // A missing file returns 0, not -1, and leaves the defaults set in the fixture's constructor.
    EXPECT_EQ(np_read_network_settings(&m()), 0);
    EXPECT_STREQ(m().host_port, "7777");
    EXPECT_STREQ(m().host_address, "Detecting...");
}

TEST_F(NetworkSettings, AFailedWriteKeepsTheOldFileAndTellsThePlayer)
{
    write("lobby_url=wss://old\n");
    std::strcpy(m().lobby_url, "wss://new");
    PlatformFileFaults full;
    // A write limit of zero makes every write through the file layer fail. The messages show this
    // is reported as ENOSPC, and the old contents are still in place afterwards.
    full.write_limit = 0;
    platform_files_set_faults(&full);
    testing::internal::CaptureStderr();
    EXPECT_EQ(np_write_network_settings(&m()), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    platform_files_set_faults(nullptr);
    EXPECT_EQ(text(), "lobby_url=wss://old\n");
    EXPECT_NE(err.find("saves/netplay/network settings"), std::string::npos) << err;
    EXPECT_NE(err.find(std::strerror(ENOSPC)), std::string::npos) << err;
    EXPECT_NE(std::string(m().netplay_status).find(std::strerror(ENOSPC)), std::string::npos) << m().netplay_status;
}

TEST_F(NetworkSettings, AFileThatCannotBeReadIsNotReplaced)
{
    write("lobby_url=wss://kept\n");
    PlatformFileFaults broken;
    broken.read_limit = 0;
    platform_files_set_faults(&broken);
    testing::internal::CaptureStderr();
    EXPECT_EQ(np_read_network_settings(&m()), -1);
    // The write is refused too: a file that exists but could not be read is not overwritten, as
    // the unchanged text checked below shows.
    EXPECT_EQ(np_write_network_settings(&m()), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    platform_files_set_faults(nullptr);
    EXPECT_EQ(text(), "lobby_url=wss://kept\n");
    EXPECT_NE(err.find("cannot be read"), std::string::npos) << err;
    EXPECT_NE(std::string(m().netplay_status).find("cannot be read"), std::string::npos) << m().netplay_status;
}

// A named pipe where the file belongs no longer holds the lobby browser (reading) or the modals (saving):
// it is reported, skipped and left in place.
TEST_F(NetworkSettings, ANamedPipeInPlaceOfTheFileIsSkipped)
{
    std::filesystem::create_directories(file().parent_path());
    ASSERT_TRUE(testsupport::make_fifo(file()));
    std::strcpy(m().lobby_url, "wss://new");
    // Both results start at 0, so the -1 checks below show that each call ran and failed rather
    // than being skipped.
    int32_t read = 0, written = 0;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(testsupport::returns_despite_fifo(file(), [&] {
        read = np_read_network_settings(&m());
        written = np_write_network_settings(&m());
    }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read, -1);
    EXPECT_EQ(written, -1);
    EXPECT_NE(err.find("cannot be read"), std::string::npos) << err;
    EXPECT_NE(std::string(m().netplay_status).find("cannot be read"), std::string::npos) << m().netplay_status;
    // Nothing was read from the pipe, so the port keeps the fixture's default.
    EXPECT_STREQ(m().host_port, "7777");
    EXPECT_TRUE(std::filesystem::is_fifo(file()));
}

}  // namespace
