// A level script that finds, spawns, shapes, links and deletes entities.
// Keys fold to lower case while values compare exactly; getent gives the
// lowest-numbered match; spawn writes only classname and origin; a deleted
// entity is told "death" at once and is still found while its teardown
// waits; useby tells the used entity "trigger" with its user. A notify a
// builtin queues reaches its waiters once the calling thread has stopped.
// frames: 3
// expect: doors 2
// expect: Doors 2
// expect: DOOR 0
// expect: first is a 1
// expect: none 0
// expect: origin (4.00, 5.00, 6.00)
// expect: number above the clients 1
// expect: spawnflags 0
// expect: alive 0
// expect: alive 1
// expect: models 1
// expect: model xmodel/crate
// expect: hidden and shown
// expect: linked and unlinked
// expect: enabled
// expect: frame 1
// expect: used by b 1
// expect: frame 2
// expect: still found 2
// expect: death of itself 1
// expect: frame 3
main()
{
	precachemodel("xmodel/crate");
	a = spawn("script_origin", (1, 2, 3));
	a.targetname = "door";
	b = spawn("script_origin", (4, 5, 6));
	b.targetname = "door";
	c = spawn("script_model", (0, 0, 0));
	println("doors ", getentarray("door", "targetname").size);
	println("Doors ", getentarray("door", "TargetName").size);
	println("DOOR ", getentarray("DOOR", "targetname").size);
	println("first is a ", getent("door", "targetname") == a);
	println("none ", isdefined(getent("window", "targetname")));
	println("origin ", b getorigin());
	println("number above the clients ", b getentitynumber() > a getentitynumber() && a getentitynumber() >= 64);
	println("spawnflags ", isdefined(a.spawnflags) && a.spawnflags != 0);
	println("alive ", isalive(a));
	a.health = 1;
	println("alive ", isalive(a));
	println("models ", getentarray("script_model", "classname").size);
	c setmodel("xmodel/crate");
	println("model ", c.model);
	c hide();
	c show();
	println("hidden and shown");
	c linkto(a);
	c unlink();
	println("linked and unlinked");
	b enablelinkto();
	println("enabled");
	a thread watch_death();
	b thread watch_use();
	b useby(c);
	level thread delete_later(a);
}

watch_death()
{
	self waittill("death", who);
	println("death of itself ", who == self);
}

watch_use()
{
	self waittill("trigger", user);
	println("used by b ", user.classname == "script_model");
}

delete_later(a)
{
	wait 0.05;
	a delete();
	println("still found ", getentarray("door", "targetname").size);
}
