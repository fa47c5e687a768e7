#include "tools/admin/TAdminCommand.h"

#include "tools/admin/PictureComputerCommand.h"
#include "tools/admin/TAuditCommand.h"
#include "tools/admin/TCameraCommand.h"
#include "tools/admin/TDemoWeighings.h"
#include "tools/admin/TGrantStationCommand.h"
#include "tools/admin/TInitCommand.h"
#include "tools/admin/TScaleCommand.h"
#include "tools/admin/TSeedCommand.h"
#include "tools/admin/TSqlCommand.h"
#include "tools/admin/TTruckCommand.h"

// The one list of velmora-admin's commands, in the order "--help" shows them. A new command
// is a TAdminCommand in its own file plus one AddCommand line here; work that "seed --demo"
// should also do is one AddDemoSeedHook line.
void RegisterAdminCommands(TAdminRegistry &registry) {
  registry.AddCommand(std::make_unique<TInitCommand>());
  registry.AddCommand(std::make_unique<TSeedCommand>());
  registry.AddCommand(std::make_unique<TSqlCommand>());
  registry.AddCommand(std::make_unique<TPictureComputerCommand>());
  registry.AddCommand(std::make_unique<TCameraCommand>());
  registry.AddCommand(std::make_unique<TTruckCommand>());
  registry.AddCommand(std::make_unique<TScaleCommand>());
  registry.AddCommand(std::make_unique<TAuditCommand>());
  registry.AddCommand(std::make_unique<TGrantStationCommand>());
  registry.AddDemoSeedHook(&TPictureComputerCommand::SeedDemo);
  registry.AddDemoSeedHook(&TDemoWeighings::Seed);
}
