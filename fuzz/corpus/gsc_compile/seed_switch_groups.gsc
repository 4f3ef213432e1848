// dialect: cod1
// A switch whose empty arms join the next arm with statements, and whose
// default shares the last group.
// expect result: 1-1-3-3-
// expect: pick: LoadLocal 0; SwitchKey 20; StoreLocal 1; LoadLocal 1; Const 0; CaseEq; JumpIfTrue 16; LoadLocal 1; Const 1; CaseEq; JumpIfTrue 16; LoadLocal 1; Const 2; CaseEq; JumpIfTrue 18; Jump 18; Const 3; Return; Const 4; Return; ReturnUndef

pick(k)
{
	switch (k)
	{
	case 1:
	case 2:
		return 1;
	default:
	case 3:
		return 3;
	}
}

main()
{
	s = "";
	for (i = 1; i < 5; i++)
		s = s + pick(i) + "-";
	return s;
}
