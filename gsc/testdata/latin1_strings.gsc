// dialect: cod2
// Strings keep bytes that are not UTF-8, as the Latin-1 messages of released
// scripts have them: a size counts bytes, and joins, comparisons and case
// labels see the bytes as written.
// expect result: 4 Café prêt 1 2 1

pick(s)
{
	switch (s)
	{
	case "café":
		return 1;
	case "cafe":
		return 2;
	}
	return 0;
}

main()
{
	s = "Café";
	t = " prêt";
	same = s + t == "Café prêt";
	return s.size + " " + s + t + " " + pick("café") + " " + pick("cafe") + " " + same;
}
