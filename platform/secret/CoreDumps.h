#pragma once

// Keeps this process out of core dumps, which would hold every secret it has decrypted:
// the core file size limit goes to 0 (soft and hard, so no child raises it again) and the
// process stops being dumpable (no core through a dump helper either, no ptrace by other
// processes of the user). Called first thing by the programs that handle secrets.
// Throws nothing: a refusal by the system is told on stderr and the program goes on.
void DisableCoreDumps();
