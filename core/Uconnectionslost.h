#pragma once
// How many times in this run a statement of a database object has found its connection lost.
// A caller that goes on after a statement failed (a row it may do without) tells by it whether
// the connection went meanwhile: what it gathered before and after is then not one whole.

int ConnectionsLostSoFar();
