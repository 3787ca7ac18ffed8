// SDL3 virtual gamepads for the tests of the launcher's pads: full gamepads (every SDL button and axis)
// attached while SDL's gamepad subsystem is up. Detach them all before SDL_Quit.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class VirtualGamepads {
public:
    // A new pad. SDL makes its GUID from the name and the vendor and product ids (a product id also sets a
    // vendor id here), so pads that differ in the product id differ in their GUID. With gyro it has a gyro
    // sensor.
    SDL_JoystickID attach(const std::string &name, bool gyro = false, uint16_t product = 0)
    {
        static const SDL_VirtualJoystickSensorDesc kGyro = {SDL_SENSOR_GYRO, 0.0f};
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.vendor_id = product ? 0x7777 : 0;
        desc.product_id = product;
        desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
        desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        desc.name = name.c_str();
        if (gyro) {
            desc.nsensors = 1;
            desc.sensors = &kGyro;
        }
        SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
        EXPECT_NE(id, 0u) << SDL_GetError();
        ids_.push_back(id);
        return id;
    }
    void detach(SDL_JoystickID id)
    {
        SDL_DetachVirtualJoystick(id);
        ids_.erase(std::remove(ids_.begin(), ids_.end(), id), ids_.end());
    }
    void detach_all()
    {
        for (SDL_JoystickID id : ids_)
            SDL_DetachVirtualJoystick(id);
        ids_.clear();
    }

private:
    std::vector<SDL_JoystickID> ids_;
};

}  // namespace testsupport
