// The print, debug, ambient and fog builtins of CoD 1.1: the bold print goes
// to every live player (nobody before the connect), or on a player to that
// one with its quotes turned into apostrophes; debug output reaches no
// client, and the fog and the ambient sound are configstrings, which queue
// no command.
// frames: 2
// expect: main done
// expect: cmd 0 g "hello ann^7"
// expect: cmd 0 g "just 'you'"
// expect: frame 1
// expect: frame 2
// expect: after wait
// expect: cmd 0 g "after 5"
main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
    print("debug");
    line((0, 0, 0), (1, 1, 1), (1, 0, 0));
    assert(0);
    setcullfog(0, 500, 0.5, 0.5, 0.5, 0);
    setexpfog(0.25, 1, 1, 1, 2);
    ambientplay("amb", 1);
    ambientstop(2);
    iprintlnbold("before anyone");
    println("main done");
}

connected()
{
    iprintlnbold("hello ", self);
    self iprintlnbold("just \"you\"");
    wait 0.05;
    println("after wait");
    iprintlnbold("after ", 5);
}
