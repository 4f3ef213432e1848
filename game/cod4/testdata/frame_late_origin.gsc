// A setorigin queued by a thread that the entity phase's scheduler pass
// wakes waits for the script ops of the next frame. The driver connects
// client 2, notifies it "late" in the entity phase of frame 2 only, and
// prints "frame <n>" before each frame and the player's origin x and the
// count of queued player operations after it.
// frames: 3
// expect: frame 1
// expect: connect
// expect: origin 0 ops 0
// expect: frame 2
// expect: woken
// expect: origin 0 ops 1
// expect: frame 3
// expect: origin 7 ops 0

SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
    setdvar("said", getdvar("said") + "connect;");
    self thread late_origin();
}

late_origin()
{
    self waittill("late");
    setdvar("said", getdvar("said") + "woken;");
    self setorigin((7, 7, 7));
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
