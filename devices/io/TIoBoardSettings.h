#pragma once

#include <QString>

// Where the IO board is and how its points are wired. Addresses are the protocol's
// (0-based) coil and discrete input numbers; the levels say which bit value means "on"
// for a coil and "broken" for a beam, since boards and sensors are wired either way.
struct TIoBoardSettings {
  QString Host = QStringLiteral("127.0.0.1");
  int Port = 502;
  int UnitId = 1;
  int EntryBarrierCoil = 0;
  int ExitBarrierCoil = 1;
  int RedLightCoil = 2;
  int GreenLightCoil = 3;
  int FrontBeamInput = 0;
  int RearBeamInput = 1;
  bool CoilOnLevel = true;
  bool BeamBrokenLevel = true;
  int TimeoutMs = 300;     // a reply later than this counts as no reply
  int RetryMs = 3000;      // a board that failed is asked again after this long
  int PollMs = 50;         // the beams are read this often
};
