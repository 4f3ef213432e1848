// The steering methods, one call of the table below on a fresh helicopter
// each frame (Ann owns them all). Speeds given in miles per hour are held in
// units per second. setSpeed finds the record before it reads its
// arguments, and its goal speed stays written when the acceleration check
// fails; setYawSpeed keeps its three rates when the overshoot or sign check
// fails; setVehGoalPos keeps its goal when no speed was set.
// frames: 29
// expect: frame 1
// expect: frame 2
// expect: error Acceleration/deceleration must be > 0
// expect: heli 73 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0 goal_speed 880 accel 17.6 decel 17.6
// expect: frame 3
// expect: heli 74 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0 goal_speed 176 accel 176 decel 704
// expect: frame 4
// expect: error Cannot set negative speed on vehicle
// expect: heli 75 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0
// expect: frame 5
// expect: error setSpeed takes a speed
// expect: heli 76 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0
// expect: frame 6
// expect: error setYawSpeed takes an acceleration
// expect: heli 77 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0
// expect: frame 7
// expect: heli 78 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0 yaw_accel 10 yaw_decel 10
// expect: frame 8
// expect: error Overshoot must be in 0 to 1 range
// expect: heli 79 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0 yaw_accel 10 yaw_decel 10
// expect: frame 9
// expect: error Cannot set negative yaw speed on vehicle
// expect: heli 80 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0 yaw_speed -5 yaw_accel 10 yaw_decel -2 yaw_overshoot 0.5
// expect: frame 10
// expect: heli 81 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0 hover 50/14.08/8.8
// expect: frame 11
// expect: heli 82 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0 hover 40/1/2
// expect: frame 12
// expect: heli 83 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0 stage 1
// expect: frame 13
// expect: heli 84 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0
// expect: frame 14
// expect: heli 85 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0 stage 7
// expect: frame 15
// expect: error Speed and acceleration must not be zero before setting goal pos
// expect: heli 86 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0 goal 1 2 3 has_goal 1
// expect: frame 16
// expect: heli 87 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0 goal 4 5 6 has_goal 1 stop_at_goal 1 goal_speed 176 accel 88 decel 44
// expect: frame 17
// expect: error cannot cast a string to bool
// expect: heli 88 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0
// expect: frame 18
// expect: heli 89 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0
// expect: frame 19
// expect: error Vehicle must have health to control
// expect: heli 89 health 0
// expect: heli 90 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0 look_at 0
// expect: frame 20
// expect: error Invalid entity
// expect: heli 91 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0
// expect: frame 21
// expect: error entity 93 is not a vehicle
// expect: heli 92 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0
// expect: frame 22
// expect: error needs an entity receiver
// expect: heli 94 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0
// expect: frame 23
// expect: speed 0 mph 0
// expect: heli 95 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0
// expect: frame 24
// expect: heli 96 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0 goal_yaw 1/45 target_yaw 0/30
// expect: frame 25
// expect: heli 97 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0 goal_yaw 0/45 target_yaw 1/-30
// expect: frame 26
// expect: heli 98 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0 pitch_roll 10/20 turning 0.25 near_goal 100 air_resistance 176
// expect: frame 27
// expect: error setMaxPitchRoll takes a roll
// expect: heli 99 new team_owner 3 model_index 1 spawn_origin 0 0 0 spawn_angles 0 0 0 angles 0 0 0
// expect: frame 28
// expect: frame 29

SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
    precachemodel("fx_crate");
    level thread run();
}

CodeCallback_PlayerConnect()
{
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

say(text)
{
    setdvar("said", getdvar("said") + text + ";");
}

steer(step)
{
    switch (step)
    {
    case 0:
        self setspeed(50);
        break;
    case 1:
        self setspeed(10, 100, 40);
        break;
    case 2:
        self setspeed(-1);
        break;
    case 3:
        self setspeed("fast");
        break;
    case 4:
        self setyawspeed(90);
        break;
    case 5:
        self setyawspeed(90, 10);
        break;
    case 6:
        self setyawspeed(90, 10, 10, 1.5);
        break;
    case 7:
        self setyawspeed(-5, 10, -2, 0.5);
        break;
    case 8:
        self sethoverparams(50);
        break;
    case 9:
        self sethoverparams(40, 1, 2);
        break;
    case 10:
        self setdamagestage(9);
        break;
    case 11:
        self setdamagestage(-3);
        break;
    case 12:
        self setdamagestage(7.9);
        break;
    case 13:
        self setvehgoalpos((1, 2, 3));
        break;
    case 14:
        self setspeed(10, 5);
        self setvehgoalpos((4, 5, 6), 1);
        break;
    case 15:
        self setvehgoalpos((4, 5, 6), "yes");
        break;
    case 16:
        self.targetname = "wreck";
        wait 0.05;
        self setlookatent(level.ann);
        break;
    case 17:
        self setlookatent(level.ann);
        break;
    case 18:
        self setlookatent(level.ann);
        self clearlookatent();
        self setlookatent(3);
        break;
    case 19:
        spawn("script_origin", (0, 0, 0)) setspeed(1);
        break;
    case 20:
        level setgoalyaw(1);
        break;
    case 21:
        say("speed " + self getspeed() + " mph " + self getspeedmph());
        break;
    case 22:
        self setgoalyaw(45);
        self settargetyaw(30);
        self cleartargetyaw();
        break;
    case 23:
        self setgoalyaw(45);
        self cleargoalyaw();
        self settargetyaw(-30);
        break;
    case 24:
        self setmaxpitchroll(10, 20);
        self setturningability(0.25);
        self setairresistance(10);
        self setneargoalnotifydist(100);
        break;
    case 25:
        self setmaxpitchroll(10);
        break;
    }
}

run()
{
    wait 0.05;
    level.ann = getentbynum(0);
    for (i = 0; i < 26; i++)
    {
        h = spawnhelicopter(level.ann, (0, 0, 0), (0, 0, 0), "heli_missing", "fx_crate");
        h thread steer(i);
        wait 0.05;
    }
}
