// A player that stands in a trigger when a frame's touch phase runs sets the
// trigger off, and the thread waiting on it wakes in the same frame's script
// phase. The driver connects client 0, whose connect callback spawns it
// inside the trigger: frame 1's script ops place it, frame 2 touches. The
// driver prints "frame <n>" before each frame.
// frames: 3
// expect: frame 1
// expect: frame 2
// expect: triggered by 0
// expect: frame 3

SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
    trigger = spawn("trigger_radius", (64, 200, 0), 0, 32.0, 72.0);
    level thread watch(trigger);
}

watch(trigger)
{
    trigger waittill("trigger", who);
    setdvar("said", getdvar("said") + "triggered by " + who getentitynumber() + ";");
}

CodeCallback_PlayerConnect()
{
    self.sessionstate = "playing";
    self spawn((64, 200, 16), (0, 90, 0));
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j)
{
}

CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j)
{
}
