#include "weighing/UDVRClass.h"

#include <QFile>
#include <QMetaObject>
#include <QPalette>
#include <QVariant>

#include <algorithm>
#include <system_error>
#include <thread>

QString CameraAddress;
uint16_t CameraPort = 0;
QString CameraUser;
QString CameraPassword;

QPointer<QWidget> OuterPreviewPanel;
TPreviewChannel PreviewChannels[2] = {TPreviewChannel(1), TPreviewChannel(2)};

TCameraSdk CameraSdk = {
    NET_DVR_Init,          NET_DVR_Cleanup,    NET_DVR_Login_V30,        NET_DVR_Logout_V30,
    NET_DVR_RealPlay_V30,  NET_DVR_StopRealPlay, NET_DVR_CaptureJPEGPictures, PlayM4_GetPort,
    PlayM4_SetStreamOpenMode, PlayM4_OpenStream, PlayM4_Play,             PlayM4_InputData,
    PlayM4_Stop,           PlayM4_CloseStream, PlayM4_FreePort,
};

namespace {

constexpr uint32_t StreamBufferPool = 1048576;

// Lives on the UI thread from the first start until the module's teardown: the receiver
// of the streams' calls, so none depends on a window or panel that may be gone.
std::atomic<QObject *> Dispatcher{nullptr};

QObject *EnsureDispatcher() {
  if (!Dispatcher.load()) {
    auto *dispatcher = new QObject;
    dispatcher->setObjectName(QStringLiteral("CameraDispatcher"));
    Dispatcher = dispatcher;
  }
  return Dispatcher.load();
}

// UI thread. The panel is read here, never on a stream's thread; a call that arrives after
// its stream was stopped or replaced finds another handle or port and does nothing.
void PlayIntoPanel(int index, int32_t realHandle, int32_t port) {
  TPreviewChannel &channel = PreviewChannels[index];
  if (channel.PreviewHandle != realHandle || channel.DecoderPort != port || !channel.PreviewPanel)
    return;
  CameraSdk.PlayM4_Play(port, channel.PreviewPanel.data());
}

void HandlePreviewStream(int index, int32_t realHandle, uint32_t dataType, uint8_t *buffer, uint32_t size) {
  TPreviewChannel &channel = PreviewChannels[index];
  if (dataType == VIDEO_STREAM_HEADER) {
    int32_t port = -1;
    const bool taken = CameraSdk.PlayM4_GetPort(&port);
    channel.DecoderPort = port;
    if (!taken)
      return;
    if (size == 0)
      return;
    if (!CameraSdk.PlayM4_SetStreamOpenMode(port, PLAYER_STREAM_REALTIME))
      return;
    if (!CameraSdk.PlayM4_OpenStream(port, buffer, size, StreamBufferPool))
      return;
    if (QObject *dispatcher = Dispatcher.load())
      QMetaObject::invokeMethod(
          dispatcher, [index, realHandle, port] { PlayIntoPanel(index, realHandle, port); }, Qt::QueuedConnection);
  } else if (dataType == VIDEO_STREAM_DATA) {
    const int32_t port = channel.DecoderPort;
    if (size > 0 && port != -1)
      CameraSdk.PlayM4_InputData(port, buffer, size);
  }
}

QWidget *MakePanel(QWidget *parent, int left, int top, int width, int height) {
  auto *panel = new QWidget(parent);
  // No owner among the window's components: the module alone creates and frees them.
  panel->setProperty("Owner", QVariant::fromValue<QObject *>(nullptr));
  // A channel without pictures shows dark, as a camera without signal does.
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, Qt::black);
  panel->setPalette(palette);
  panel->setAutoFillBackground(true);
  panel->setGeometry(left, top, width, height);
  panel->show();
  return panel;
}

// Runs work(0) and work(1) at once and returns when both are done. Without a thread to
// spare, the second runs after the first.
template <typename Work>
void ForBothChannels(Work work) {
  std::thread second;
  try {
    second = std::thread([&work] { work(1); });
  } catch (const std::system_error &) {
  }
  work(0);
  if (second.joinable())
    second.join();
  else
    work(1);
}

}  // namespace

void PreviewStreamCallback1(int32_t realHandle, uint32_t dataType, uint8_t *buffer, uint32_t size, void *) {
  HandlePreviewStream(0, realHandle, dataType, buffer, size);
}

void PreviewStreamCallback2(int32_t realHandle, uint32_t dataType, uint8_t *buffer, uint32_t size, void *) {
  HandlePreviewStream(1, realHandle, dataType, buffer, size);
}

bool InitCameraSdk() { return CameraSdk.NET_DVR_Init(); }

void CleanupCameraSdk() { CameraSdk.NET_DVR_Cleanup(); }

void BuildPreviewPanels(QWidget *hostPanel) {
  const int w = hostPanel->width();
  const int h = hostPanel->height();
  OuterPreviewPanel = MakePanel(hostPanel, 0, 0, w, h);
  PreviewChannels[0].PreviewPanel = MakePanel(OuterPreviewPanel, 0, 0, w, h / 2);
  PreviewChannels[1].PreviewPanel = MakePanel(OuterPreviewPanel, 0, h / 2, w, h / 2);
}

void StartCameraPreview(QWidget *hostPanel) {
  StopCameraPreview();
  BuildPreviewPanels(hostPanel);
  // A window freed with the preview on takes the panels with it: the streams end first.
  // The hook goes with the dispatcher, so a panel that outlives the module calls nothing.
  QObject::connect(OuterPreviewPanel, &QObject::destroyed, EnsureDispatcher(), [] { StopCameraStreams(); });
  const QByteArray address = CameraAddress.toUtf8();
  const QByteArray user = CameraUser.toUtf8();
  const QByteArray password = CameraPassword.toUtf8();
  static constexpr TStreamCallback Callbacks[2] = {PreviewStreamCallback1, PreviewStreamCallback2};
  const bool present[2] = {!PreviewChannels[0].PreviewPanel.isNull(), !PreviewChannels[1].PreviewPanel.isNull()};
  ForBothChannels([&](int i) {
    TPreviewChannel &channel = PreviewChannels[i];
    if (!present[i])
      return;
    channel.LoginHandle = CameraSdk.NET_DVR_Login_V30(address.constData(), CameraPort, user.constData(),
                                                      password.constData(), &channel.DeviceInfo);
    channel.ClientInfo.channel = channel.ChannelNumber;
    channel.ClientInfo.linkMode = 0;
    channel.ClientInfo.playWindow = nullptr;
    channel.ClientInfo.multicastAddress = nullptr;
    channel.PreviewHandle =
        CameraSdk.NET_DVR_RealPlay_V30(channel.LoginHandle, &channel.ClientInfo, Callbacks[i], nullptr, true);
  });
}

void StopCameraStreams() {
  for (TPreviewChannel &channel : PreviewChannels) {
    if (channel.PreviewHandle >= 0)
      CameraSdk.NET_DVR_StopRealPlay(channel.PreviewHandle);
    channel.PreviewHandle = -1;
    // The stream has ended, so its callback no longer touches the port.
    const int32_t port = channel.DecoderPort.exchange(-1);
    if (port != -1) {
      CameraSdk.PlayM4_Stop(port);
      CameraSdk.PlayM4_CloseStream(port);
      CameraSdk.PlayM4_FreePort(port);
    }
  }
  for (TPreviewChannel &channel : PreviewChannels) {
    if (channel.LoginHandle >= 0)
      CameraSdk.NET_DVR_Logout_V30(channel.LoginHandle);
    channel.LoginHandle = -1;
  }
}

void StopCameraPreview() {
  StopCameraStreams();
  for (QPointer<QWidget> *panel : {&PreviewChannels[1].PreviewPanel, &PreviewChannels[0].PreviewPanel, &OuterPreviewPanel}) {
    delete panel->data();
    *panel = nullptr;
  }
}

void ShutdownCameraModule() {
  StopCameraStreams();
  // Deleting it drops the calls still queued for it, whose code goes with the module.
  delete Dispatcher.exchange(nullptr);
}

QByteArray CaptureCameraPictures(const QString &prefix, const TPlateAsk &plate) {
  constexpr uint32_t MaxPlateAnswer = 64 * 1024;
  const QByteArray platePath = plate.Path.toUtf8();
  QByteArray plateAnswer;
  TJpegParams params;
  params.pictureSize = 0;
  params.pictureQuality = 1;
  QByteArray paths[2];
  TJpegCapture captures[2];
  uint32_t count = 0;
  int plateCapture = -1;
  for (int i = 0; i < 2; ++i) {
    const TPreviewChannel &channel = PreviewChannels[i];
    if (channel.LoginHandle < 0)
      continue;
    paths[i] = QFile::encodeName(prefix + QString::number(channel.ChannelNumber) + QStringLiteral(".jpg"));
    TJpegCapture &capture = captures[count];
    capture = TJpegCapture{channel.LoginHandle, channel.ChannelNumber, paths[i].constData(), nullptr, 0, nullptr, 0, 0, false};
    if (channel.ChannelNumber == plate.Channel) {
      plateAnswer.resize(MaxPlateAnswer);
      capture.platePath = platePath.constData();
      capture.plateTimeoutMs = static_cast<uint32_t>(std::max(plate.TimeoutMs, 1));
      capture.plateAnswer = plateAnswer.data();
      capture.plateAnswerSize = MaxPlateAnswer;
      plateCapture = static_cast<int>(count);
    }
    ++count;
  }
  // Both pictures (and the plate) in one call: the library waits for them side by side,
  // without a thread.
  if (count > 0)
    CameraSdk.NET_DVR_CaptureJPEGPictures(captures, count, &params);
  plateAnswer.truncate(plateCapture < 0 ? 0 : static_cast<qsizetype>(std::min(captures[plateCapture].plateLength, MaxPlateAnswer)));
  return plateAnswer;
}

TCameraStatus CameraStatus(int channelNumber) {
  if (channelNumber < 1 || channelNumber > 2)
    return TCameraStatus::Off;
  const TPreviewChannel &channel = PreviewChannels[channelNumber - 1];
  if (channel.PreviewPanel.isNull())
    return TCameraStatus::Off;
  if (channel.LoginHandle < 0)
    return TCameraStatus::NoLogin;
  return channel.PreviewHandle < 0 ? TCameraStatus::NoStream : TCameraStatus::Live;
}
