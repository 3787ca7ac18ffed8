// Launcher gamepads over SDL3 virtual joysticks (dummy video driver): the eight open slots and the
// "gamepad opened" line, slots closing when a pad leaves or falls beyond the capacity, the at-rest answer
// (for one pad and for any) and the button mask, which pad events are noise inside the dead zone, the gyro
// switched on and read when wanted and off when not, and shutdown.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "launcher/launcher_input.h"
#include "support/virtual_gamepads.h"

namespace {

class LauncherGamepads : public testing::Test {
protected:
    // Every test starts from a fresh SDL gamepad subsystem, so open handles and virtual devices
    // from one test never reach the next.
    void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError(); }
    // The order matters: the launcher closes its pads first, while their virtual devices still
    // exist, then the devices are detached, and only then does SDL quit.
    void TearDown() override
    {
        launcher_input_shutdown();
        pads_.detach_all();
        SDL_Quit();
    }

    // Adds a virtual pad under the given name (with a gyro sensor when asked) and returns its
    // joystick id; the fixture's helper owns it until detach or teardown.
    SDL_JoystickID attach(const std::string &name, bool gyro = false) { return pads_.attach(name, gyro); }
    void detach(SDL_JoystickID id) { pads_.detach(id); }

    // The virtual device behind an open pad, to move its sticks and press its buttons.
    static SDL_Joystick *device(SDL_JoystickID id)
    {
        // Answers null when the launcher has not opened this id, because SDL_GetGamepadFromID only
        // finds gamepads that are open.
        SDL_Gamepad *pad = SDL_GetGamepadFromID(id);
        return pad ? SDL_GetGamepadJoystick(pad) : nullptr;
    }

    // Holds every virtual pad a test attaches, so TearDown can detach whatever is left.
    testsupport::VirtualGamepads pads_;
};

// Counts non-overlapping occurrences of start anywhere in text, not only at line starts; for
// example, "x ab ab" with "ab" gives 2, since the search resumes just past each match.
int count_lines(const std::string &text, const std::string &start)
{
    int n = 0;
    size_t at = 0;
    while ((at = text.find(start, at)) != std::string::npos) {
        n++;
        at += start.size();
    }
    return n;
}

// Nine pads against nine records: the launcher must still stop at its eight slots.
TEST_F(LauncherGamepads, NinePadsFillEightSlotsAndTheNinthStaysClosed)
{
    std::vector<SDL_JoystickID> ids;
    for (int i = 1; i <= 9; i++)
        ids.push_back(attach("Virtual Pad " + std::to_string(i)));

    LauncherGamepad records[9];
    // A byte pattern in every record, so the test can tell which records the poll wrote and which
    // it left alone.
    memset(records, 0x5A, sizeof(records));
    testing::internal::CaptureStderr();
    // The last argument is 0, so the gyro is not wanted and every record must report gyro_valid as
    // 0.
    int n = launcher_input_poll(records, 9, 0);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(n, 8);
    EXPECT_EQ(count_lines(err, "[launcher] gamepad opened: "), 8) << err;

    int listed = 0;
    // SDL's own list of gamepads gives the order the records are expected to follow: record i
    // describes order[i].
    SDL_JoystickID *order = SDL_GetGamepads(&listed);
    ASSERT_EQ(listed, 9);
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].instance_id, static_cast<int32_t>(order[i]));
        EXPECT_STREQ(records[i].name, SDL_GetGamepadNameForID(order[i]));
        // The GUID is expected as exactly 32 lowercase hex digits.
        EXPECT_TRUE(std::regex_match(records[i].guid, std::regex("[0-9a-f]{32}"))) << records[i].guid;
        EXPECT_EQ(records[i].gyro_valid, 0);
        EXPECT_NE(SDL_GetGamepadFromID(order[i]), nullptr);
        // One line per pad, exactly in this form.
        char *mapping = SDL_GetGamepadMapping(SDL_GetGamepadFromID(order[i]));
        char line[1024];
        // Builds the exact log line for this pad; a missing mapping is printed as an empty quoted
        // string.
        snprintf(line, sizeof(line), "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                 static_cast<unsigned>(order[i]), records[i].name, records[i].guid, mapping ? mapping : "");
        SDL_free(mapping);
        EXPECT_NE(err.find(line), std::string::npos) << line;
    }
    // The ninth pad in SDL's order never got a slot, so SDL has no open gamepad for it.
    EXPECT_EQ(SDL_GetGamepadFromID(order[8]), nullptr) << "the ninth pad was opened";
    // Records beyond the eight filled are not touched.
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(&records[8])[0], 0x5A);

    // Polling again opens nothing new; the same eight stay open.
    testing::internal::CaptureStderr();
    // A second poll with capacity 8 keeps the same pads and opens none, so nothing is logged.
    EXPECT_EQ(launcher_input_poll(records, 8, 0), 8);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    SDL_free(order);

    // A null array and a zero capacity both answer 0, and (as the next check shows) neither closes
    // the pads already open.
    EXPECT_EQ(launcher_input_poll(nullptr, 8, 0), 0);
    EXPECT_EQ(launcher_input_poll(records, 0, 0), 0);
    EXPECT_NE(SDL_GetGamepadFromID(ids[0]), nullptr) << "an empty poll closed a pad";
}

// Slots follow the current poll: a pad beyond the capacity, or one that was unplugged, loses its
// slot on the next poll, and a free slot can take a new pad.
TEST_F(LauncherGamepads, APadThatLeavesOrFallsBeyondTheCapacityIsClosedAtTheNextPoll)
{
    SDL_JoystickID first = attach("First");
    SDL_JoystickID second = attach("Second");
    LauncherGamepad records[8];
    testing::internal::CaptureStderr();
    ASSERT_EQ(launcher_input_poll(records, 8, 0), 2);
    // Reads and discards the two "opened" lines so the later captures start empty.
    testing::internal::GetCapturedStderr();
    ASSERT_NE(SDL_GetGamepadFromID(second), nullptr);

    // A capacity of 1 lists the first pad only: the second one's slot closes.
    ASSERT_EQ(launcher_input_poll(records, 1, 0), 1);
    EXPECT_EQ(records[0].instance_id, static_cast<int32_t>(first));
    EXPECT_EQ(SDL_GetGamepadFromID(second), nullptr);
    // A closed pad is answered as at rest, the same as an id that was never opened.
    EXPECT_EQ(launcher_input_gamepad_at_rest(static_cast<int32_t>(second)), 1);

    testing::internal::CaptureStderr();
    ASSERT_EQ(launcher_input_poll(records, 8, 0), 2);
    // Only the second pad is opened again and logged; the first stayed open through the capacity-1
    // poll.
    EXPECT_EQ(count_lines(testing::internal::GetCapturedStderr(), "[launcher] gamepad opened: "), 1);

    // Detached: the handle stays open until the next poll closes it.
    detach(first);
    // SDL still reports the handle as open after the detach; only the next launcher poll closes
    // it.
    EXPECT_NE(SDL_GetGamepadFromID(first), nullptr);
    ASSERT_EQ(launcher_input_poll(records, 8, 0), 1);
    EXPECT_EQ(records[0].instance_id, static_cast<int32_t>(second));
    EXPECT_EQ(SDL_GetGamepadFromID(first), nullptr);

    // A freed slot takes a new pad.
    SDL_JoystickID third = attach("Third");
    testing::internal::CaptureStderr();
    ASSERT_EQ(launcher_input_poll(records, 8, 0), 2);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("name=\"Third\""), std::string::npos) << err;
    EXPECT_NE(SDL_GetGamepadFromID(third), nullptr);
}

// At rest means no stick beyond the dead zone and no button held; the button mask sets bit n for
// SDL gamepad button n.
TEST_F(LauncherGamepads, AtRestAndTheButtonMaskReadTheOpenPad)
{
    SDL_JoystickID id = attach("Sticks");
    LauncherGamepad records[8];
    ASSERT_EQ(launcher_input_poll(records, 8, 0), 1);
    SDL_Joystick *joystick = device(id);
    ASSERT_NE(joystick, nullptr);
    const int32_t pad = static_cast<int32_t>(id);

    EXPECT_EQ(launcher_input_gamepad_at_rest(pad), 1);
    EXPECT_EQ(launcher_input_gamepad_button_mask(pad), 0u);
    // Each row moves one axis and gives the expected at-rest answer. The rows set the dead zone
    // edge at 8000 in both directions: 7999 and -7999 count as rest, while 8000 and -8000 do not.
    struct AxisCase {
        int axis;
        Sint16 value;
        int at_rest;
    } axes[] = {
        {SDL_GAMEPAD_AXIS_LEFTX, 7999, 1},   {SDL_GAMEPAD_AXIS_LEFTX, 8000, 0},
        {SDL_GAMEPAD_AXIS_LEFTX, -7999, 1},  {SDL_GAMEPAD_AXIS_LEFTX, -8000, 0},
        {SDL_GAMEPAD_AXIS_RIGHTY, 8000, 0},  {SDL_GAMEPAD_AXIS_RIGHTY, 0, 1},
    };
    for (const AxisCase &c : axes) {
        SCOPED_TRACE("axis " + std::to_string(c.axis) + " at " + std::to_string(c.value));
        // The axis is set on the virtual device, and SDL_UpdateGamepads pushes it into the open
        // gamepad before the launcher reads it.
        SDL_SetJoystickVirtualAxis(joystick, c.axis, c.value);
        SDL_UpdateGamepads();
        EXPECT_EQ(launcher_input_gamepad_at_rest(pad), c.at_rest);
        // With this one pad attached, "any pad held" must be the exact opposite of this pad's
        // at-rest answer.
        EXPECT_EQ(launcher_input_any_gamepad_held(), 1 - c.at_rest);
        // The axis goes back to 0 after each row, so every row starts from rest.
        SDL_SetJoystickVirtualAxis(joystick, c.axis, 0);
        SDL_UpdateGamepads();
    }

    SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_SOUTH, true);
    SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_START, true);
    SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_MISC2, true);
    SDL_UpdateGamepads();
    // SOUTH is button 0 in SDL3, so it sets bit 0; START and MISC2 set the bits at their own enum
    // values.
    EXPECT_EQ(launcher_input_gamepad_button_mask(pad),
              (1u << SDL_GAMEPAD_BUTTON_SOUTH) | (1u << SDL_GAMEPAD_BUTTON_START) | (1u << SDL_GAMEPAD_BUTTON_MISC2));
    // Buttons count as well as sticks: a held button means the pad is not at rest.
    EXPECT_EQ(launcher_input_gamepad_at_rest(pad), 0);
    SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_SOUTH, false);
    SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_START, false);
    SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_MISC2, false);
    SDL_UpdateGamepads();
    EXPECT_EQ(launcher_input_gamepad_at_rest(pad), 1);

    // An id no open pad has is at rest with no buttons.
    EXPECT_EQ(launcher_input_gamepad_at_rest(pad + 1000), 1);
    EXPECT_EQ(launcher_input_gamepad_button_mask(pad + 1000), 0u);
}

// The dead-zone edge sorts pad events into noise or input. Raw axes and end-of-read markers count
// as noise, and a gyro reading is noise unless something shows it.
TEST_F(LauncherGamepads, StickNoiseInsideTheDeadZoneIsToldFromInput)
{
    const SDL_JoystickID gamepad = attach("Virtual Pad");
    // Only one pad is attached, so this id matches no device, and the launcher must treat its
    // events as coming from a plain joystick.
    const SDL_JoystickID not_a_gamepad = gamepad + 1000;  // no such device: not a gamepad
    // Builds a gamepad axis event by hand; it is never pushed into SDL's queue, only passed to the
    // classifier.
    auto gaxis = [](SDL_JoystickID which, int axis, Sint16 value) {
        SDL_Event e{};
        e.gaxis.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
        e.gaxis.which = which;
        e.gaxis.axis = (Uint8)axis;
        e.gaxis.value = value;
        return e;
    };
    // Builds a raw joystick axis event; the axis index stays 0 because the event struct is zeroed.
    auto jaxis = [](SDL_JoystickID which, Sint16 value) {
        SDL_Event e{};
        e.jaxis.type = SDL_EVENT_JOYSTICK_AXIS_MOTION;
        e.jaxis.which = which;
        e.jaxis.value = value;
        return e;
    };
    // Builds an event that carries only a type, for the cases decided by type alone.
    auto of_type = [](Uint32 type) {
        SDL_Event e{};
        e.type = type;
        return e;
    };
    // sensors_shown is the second argument of launcher_input_event_is_noise; the rows show it
    // decides only the gyro reading.
    struct Case {
        const char *what;
        SDL_Event event;
        int sensors_shown;
        int noise;
    } cases[] = {
        {"stick inside the dead zone", gaxis(gamepad, SDL_GAMEPAD_AXIS_LEFTX, 7999), 0, 1},
        {"stick inside, negative", gaxis(gamepad, SDL_GAMEPAD_AXIS_RIGHTY, -7999), 0, 1},
        {"stick past the dead zone", gaxis(gamepad, SDL_GAMEPAD_AXIS_LEFTX, 8000), 0, 0},
        {"stick past, negative", gaxis(gamepad, SDL_GAMEPAD_AXIS_LEFTY, -8000), 0, 0},
        {"trigger resting", gaxis(gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 3000), 0, 1},
        {"trigger pulled", gaxis(gamepad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 20000), 0, 0},
        {"a gamepad's raw axis (its gamepad axis tells)", jaxis(gamepad, -32768), 0, 1},
        {"another joystick's axis inside", jaxis(not_a_gamepad, 500), 0, 1},
        {"another joystick's axis past", jaxis(not_a_gamepad, 20000), 0, 0},
        {"a button", of_type(SDL_EVENT_GAMEPAD_BUTTON_DOWN), 0, 0},
        {"a hat", of_type(SDL_EVENT_JOYSTICK_HAT_MOTION), 0, 0},
        {"a pad plugged in", of_type(SDL_EVENT_GAMEPAD_ADDED), 0, 0},
        {"the end of a joystick's read", of_type(SDL_EVENT_JOYSTICK_UPDATE_COMPLETE), 0, 1},
        {"the end of a gamepad's read", of_type(SDL_EVENT_GAMEPAD_UPDATE_COMPLETE), 0, 1},
        {"a gyro reading nobody shows", of_type(SDL_EVENT_GAMEPAD_SENSOR_UPDATE), 0, 1},
        {"a gyro reading the meter shows", of_type(SDL_EVENT_GAMEPAD_SENSOR_UPDATE), 1, 0},
        {"a key", of_type(SDL_EVENT_KEY_DOWN), 0, 0},
        {"the mouse", of_type(SDL_EVENT_MOUSE_MOTION), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The expected answer is 1 for noise and 0 for real input.
        EXPECT_EQ(launcher_input_event_is_noise(&c.event, c.sensors_shown), c.noise);
    }
    // A null event is never noise.
    EXPECT_EQ(launcher_input_event_is_noise(nullptr, 0), 0);
}

// Asking for the gyro in a poll turns on the sensor of a pad that has one and fills in its
// reading. A poll that does not ask turns it off and clears the record.
TEST_F(LauncherGamepads, TheGyroIsReadWhenWantedAndSwitchedOffWhenNot)
{
    SDL_JoystickID with_gyro = attach("Motion", true);
    SDL_JoystickID without = attach("Plain");
    LauncherGamepad records[8];
    // The last argument is 1, so the gyro is wanted in this poll.
    ASSERT_EQ(launcher_input_poll(records, 8, 1), 2);
    // The test does not assume which record holds which pad, so it picks each by id. Both
    // references point into records, so later polls are read through them, and this relies on each
    // poll writing the two pads in the same order.
    const LauncherGamepad &motion = records[0].instance_id == static_cast<int32_t>(with_gyro) ? records[0] : records[1];
    const LauncherGamepad &plain = records[0].instance_id == static_cast<int32_t>(without) ? records[0] : records[1];
    EXPECT_EQ(motion.gyro_valid, 1);
    EXPECT_EQ(plain.gyro_valid, 0);
    SDL_Gamepad *pad = SDL_GetGamepadFromID(with_gyro);
    ASSERT_NE(pad, nullptr);
    EXPECT_TRUE(SDL_GamepadSensorEnabled(pad, SDL_SENSOR_GYRO));

    const float reading[3] = {0.5f, -1.0f, 2.25f};
    ASSERT_TRUE(SDL_SendJoystickVirtualSensorData(SDL_GetGamepadJoystick(pad), SDL_SENSOR_GYRO, 1, reading, 3))
        << SDL_GetError();
    SDL_UpdateGamepads();
    // The reading reaches the record only through a launcher poll that still wants the gyro.
    ASSERT_EQ(launcher_input_poll(records, 8, 1), 2);
    EXPECT_EQ(motion.gyro_valid, 1);
    EXPECT_FLOAT_EQ(motion.gyro, 2.25f);

    // The gyro is not wanted here, so this poll switches the sensor off and clears gyro_valid and
    // gyro, even though a reading arrived earlier.
    ASSERT_EQ(launcher_input_poll(records, 8, 0), 2);
    EXPECT_EQ(motion.gyro_valid, 0);
    EXPECT_EQ(motion.gyro, 0.0f);
    EXPECT_FALSE(SDL_GamepadSensorEnabled(pad, SDL_SENSOR_GYRO));

    // Wanted again, then shut down: every pad closed.
    ASSERT_EQ(launcher_input_poll(records, 8, 1), 2);
    EXPECT_TRUE(SDL_GamepadSensorEnabled(pad, SDL_SENSOR_GYRO));
    // Shutdown closes both pads, whether or not the gyro was on.
    launcher_input_shutdown();
    EXPECT_EQ(SDL_GetGamepadFromID(with_gyro), nullptr);
    EXPECT_EQ(SDL_GetGamepadFromID(without), nullptr);
}

}  // namespace
