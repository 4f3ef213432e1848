// Client cvars, the view model and a message of a connecting player: a
// cvar's value is sent as text with its quotes turned into apostrophes, an
// empty view model reads back empty, and iprintln reaches the one player
// as an "f" command.
// frames: 2
// expect: viewmodel []
// expect: cmd 0 v x "5"
// expect: cmd 0 v motd "say 'hi'"
// expect: frame 1
// expect: frame 2
// expect: iprintln hello
// expect: said
// expect: cmd 0 f "hello"
main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
}

connected()
{
    self setclientcvar("x", 5);
    self setclientcvar("motd", "say \"hi\"");
    self setviewmodel("");
    println("viewmodel [", self getviewmodel(), "]");
    wait 0.05;
    self iprintln("hello");
    println("said");
}
