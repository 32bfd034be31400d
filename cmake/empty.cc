// Keeps a library target non-empty before its folder has sources.
