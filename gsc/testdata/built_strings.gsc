// dialect: cod2
// Strings built by joining, long or short, in one loop or in pieces, are the
// texts written out: equal to the literal, found under it as an array key and
// a struct field, matched by a switch case and by the event a thread waits
// for, and passed to a builtin as that text.
// frames: 2
// expect log: f(4890 1 1 5 5 2 1 1 1 1 1 1) g(key_0_1_2_3_4_5_6_7_8_9_10_11_12) | - | h(heard)

key(n)
{
	s = "key";
	for (i = 0; i < n; i++)
		s = s + "_" + i;
	return s;
}

pick(s)
{
	switch (s)
	{
	case "key_0_1_2_3_4_5_6_7_8_9_10_11":
		return 1;
	case "key_0_1_2_3_4_5_6_7_8_9_10_11_12":
		return 2;
	}
	return 0;
}

listen(event)
{
	level waittill(event);
	h("heard");
}

main()
{
	s = "";
	for (i = 0; i < 1000; i++)
		s = s + "ab" + i;
	t = "";
	for (i = 0; i < 1000; i++)
		t = t + ("ab" + i);
	k = "key_0_1_2_3_4_5_6_7_8_9_10_11_12";
	a = [];
	a[key(13)] = 5;
	level.word = key(13);
	u = key(13);
	v = u + "x";
	w = u + "y";
	longer = key(14);
	twice = u + u;
	thread listen(key(13));
	f(s.size + " " + (s == t) + " " + (u == k) + " " + a[k] + " " + a[u] + " " + pick(u) + " " + (level.word == k)
		+ " " + (v == k + "x") + " " + (w == k + "y") + " " + (v != w) + " " + (longer == u + "_13")
		+ " " + (twice == k + k));
	g(u);
	wait 0.05;
	level notify(k);
}
