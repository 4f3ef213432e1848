f() { for (;; wait 0.05) g(); for (i = 0; i < 3; wait i * 2) { i++; continue; } }
