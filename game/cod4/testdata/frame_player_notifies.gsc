// The weapon and movement notifies that the script ops of one frame queue
// reach the script threads in the script phase of the next, each woken
// thread in turn, the one that began waiting last first. The driver
// connects client 0, then before frame 2 leaves it with its weapon gone to
// none, its firing over and a sprint begun, and prints "frame <n>" before
// each frame.
// frames: 3
// expect: frame 1
// expect: frame 2
// expect: frame 3
// expect: sprint_begin
// expect: end_firing
// expect: weapon_change none

SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
    self thread heard_weapon();
    self thread heard("end_firing");
    self thread heard("sprint_begin");
}

heard_weapon()
{
    for (;;)
    {
        self waittill("weapon_change", name);
        setdvar("said", getdvar("said") + "weapon_change " + name + ";");
    }
}

heard(event)
{
    for (;;)
    {
        self waittill(event);
        setdvar("said", getdvar("said") + event + ";");
    }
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
