// Registers the built-in resources (language files, style files, icons) compiled into the program.
#pragma once

// Safe to call more than once; every program and test calls it before using ":/" paths.
void kqInitResources();
