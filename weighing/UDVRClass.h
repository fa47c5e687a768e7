#pragma once

#include "devices/video/VideoSdk.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>

// The camera module: module-level state and routines over the network video device and
// its stream player. Channels 1 and 2 of one device each have a login, a live preview in
// a panel of their own and a JPEG capture. Everything runs on the UI thread except the
// two stream callbacks, which run on the library's threads: they touch only their own
// channel's decoder port, and hand the drawing to the UI thread through a queued call on
// a module object that outlives the streams. The two channels log in and start at once,
// each on a thread of its own, and capture at once through one call of the library, so a
// device that does not answer holds the window for one time limit of the library, not one
// per channel and step.

// Written by the weighing entry window; read at each StartCameraPreview.
extern QString CameraAddress;
extern uint16_t CameraPort;
extern QString CameraUser;
extern QString CameraPassword;

struct TPreviewChannel {
  explicit TPreviewChannel(int32_t channelNumber) : ChannelNumber(channelNumber) {}

  const int32_t ChannelNumber;
  QPointer<QWidget> PreviewPanel;  // child of the outer panel; the player draws into it; UI thread only
  int32_t LoginHandle = -1;
  TDeviceInfo DeviceInfo{};
  TClientInfo ClientInfo{};
  int32_t PreviewHandle = -1;
  std::atomic<int32_t> DecoderPort{-1};  // written by the channel's stream callback
};

extern QPointer<QWidget> OuterPreviewPanel;  // child of the host panel while the preview is on
extern TPreviewChannel PreviewChannels[2];   // channel 1, channel 2

// The operations of the device library the module calls, so tests can watch the calls
// while each still goes to the real library.
struct TCameraSdk {
  bool (*NET_DVR_Init)();
  bool (*NET_DVR_Cleanup)();
  int32_t (*NET_DVR_Login_V30)(const char *, uint16_t, const char *, const char *, TDeviceInfo *);
  bool (*NET_DVR_Logout_V30)(int32_t);
  int32_t (*NET_DVR_RealPlay_V30)(int32_t, TClientInfo *, TStreamCallback, void *, bool);
  bool (*NET_DVR_StopRealPlay)(int32_t);
  bool (*NET_DVR_CaptureJPEGPictures)(TJpegCapture *, uint32_t, TJpegParams *);
  bool (*PlayM4_GetPort)(int32_t *);
  bool (*PlayM4_SetStreamOpenMode)(int32_t, uint32_t);
  bool (*PlayM4_OpenStream)(int32_t, uint8_t *, uint32_t, uint32_t);
  bool (*PlayM4_Play)(int32_t, void *);
  bool (*PlayM4_InputData)(int32_t, uint8_t *, uint32_t);
  bool (*PlayM4_Stop)(int32_t);
  bool (*PlayM4_CloseStream)(int32_t);
  bool (*PlayM4_FreePort)(int32_t);
};
extern TCameraSdk CameraSdk;

bool InitCameraSdk();
void CleanupCameraSdk();
void StartCameraPreview(QWidget *hostPanel);
void StopCameraPreview();
// Ends every stream and login and releases the decoder ports, leaving the panels alone;
// the panels' own end (the window freed with the preview on) calls it too.
void StopCameraStreams();
// For the plug-in's teardown: StopCameraStreams, and no work queued for the UI thread
// outlives the module's code.
void ShutdownCameraModule();
// The plate to ask for with a channel's snapshot: a plate-reading camera tells the plate it
// read in that very picture.
struct TPlateAsk {
  int Channel = 0;  // 1 or 2; 0 asks for none
  QString Path;     // the camera's plate request
  int TimeoutMs = 1000;
};
// Writes prefix + "1.jpg" and prefix + "2.jpg" for the channels that are logged in. With a
// plate to ask for, returns the camera's answer for that channel's picture (empty: none).
QByteArray CaptureCameraPictures(const QString &prefix, const TPlateAsk &plate = {});
void BuildPreviewPanels(QWidget *hostPanel);

// What a channel (1 or 2) does now, for the window's status line.
enum class TCameraStatus { Off, NoLogin, NoStream, Live };
TCameraStatus CameraStatus(int channelNumber);

void PreviewStreamCallback1(int32_t realHandle, uint32_t dataType, uint8_t *buffer, uint32_t size, void *user);
void PreviewStreamCallback2(int32_t realHandle, uint32_t dataType, uint8_t *buffer, uint32_t size, void *user);
