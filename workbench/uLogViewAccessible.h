#pragma once
// The log box as assistive technology sees it (screen readers, UI automation): a read-only multi-line text
// whose text is the entries in sight (and the selected ones, when not too many), with the selection and a
// caret at the selection's moving end, character places and hit testing.

// Registers the interface for every TLogView; once per process, later calls do nothing.
void InstallLogViewAccessibility();
