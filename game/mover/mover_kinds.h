#pragma once
// The state codes of a mover record: its kind, the door machine's state,
// trigger need and next think, and the simple machine's state. Apart from
// the record, so that the steps that pass them on need nothing else.

#include <cstdint>

namespace brov::game::mover {

// A record's mover kind as the door machine keeps it (`door_class`) and as
// the world core reads it (`kind`): the two-position door or platform, the
// rotating door, and the rest, without two-position behaviour (the spinning
// rotator's class, and in the view every record outside the door machine).
enum class MoverKind : std::uint8_t { TwoPosition = 0, RotatingDoor = 1, Other = 2 };

// Where a door stands in its machine (`door_state`, and its view `state`):
// closed, open, opening and closing for a two-position door, the same four
// from 7 on for a rotating one. `NoDoor` is the view of a record outside the
// machine.
enum class DoorState : std::uint8_t {
    Closed = 0,
    Open = 1,
    NoDoor = 2,
    Opening = 3,
    Closing = 4,
    RotatorClosed = 7,
    RotatorOpen = 8,
    RotatorOpening = 9,
    RotatorClosing = 10,
};

// How a record takes part in the door machine (`trigger_state`, and its
// view `binary_mode`): a door still to get its touch trigger, one that
// needs none (it has health: damage opens it), or no door.
enum class DoorTrigger : std::uint8_t { Pending = 0, NotNeeded = 1, NoDoor = 2 };

// The door think's next step: find the team (and its trigger need), place
// the team where it stands, spawn the team's touch trigger, open a rotating
// door that starts open, close, close a rotating door.
enum class DoorThink : std::uint8_t {
    FindTeam = 0,
    PlaceTeam = 1,
    SpawnTrigger = 2,
    StartOpen = 3,
    Close = 4,
    RotatorClose = 5,
    None = 255,
};

// The simple machine's state: at its first or second position, or moving
// toward the second or the first.
enum class BinaryState : std::uint8_t { AtPos1 = 0, AtPos2 = 1, ToPos2 = 2, ToPos1 = 3 };

}  // namespace brov::game::mover
