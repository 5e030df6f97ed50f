#pragma once

// The version of bbshost and of the package it ships in (`bbshost --version`; CMake reads it
// from here for the Debian package and the manual page).
inline constexpr char kBbshostVersion[] = "1.0.0";
