// A notify wakes its waiters at the next pass with the notify's arguments;
// an endon ends a thread when its event is notified.
// frames: 5
// expect: frame 1
// expect: frame 2
// expect: sending
// expect: got go 7
// expect: frame 3
// expect: ended
// expect: frame 4
// expect: frame 5
main()
{
    level thread waiter();
    level thread doomed();
    level thread watcher();
    level thread sender();
}

waiter()
{
    level waittill("go", n);
    println("got go ", n);
}

doomed()
{
    level endon("stop");
    wait 0.15;
    println("doomed ran on");
}

watcher()
{
    level waittill("stop");
    println("ended");
}

sender()
{
    wait 0.05;
    println("sending");
    level notify("go", 7);
    wait 0.05;
    level notify("stop");
}
