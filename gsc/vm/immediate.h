#pragma once
// Immediate calls: `Vm::call_immediate` (declared with the VM) runs one
// installed script function to its end at once, outside any thread, and
// hands its return value to game code (the map's struct set-up runs this
// way).
//
// The call runs on a budget of `default_budget` that is neither taken from
// nor added to the scheduler's counts, with `scheduled` off: its notifies
// name no notifier, EndOn registers nothing and the kill list does not apply.
// Threaded calls inside it start real threads. It never waits: a wait of any
// kind ends it with `SuspendedInImmediateCall` located at the wait. None of
// its failures is logged by the call itself; errors that let the code run on
// were already reported by the interpreter.
