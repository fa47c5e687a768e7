#include "weighing/UDVRClass.h"

#include <QFile>
#include <QPalette>
#include <QVariant>

QString CameraAddress;
uint16_t CameraPort = 0;
QString CameraUser;
QString CameraPassword;

QPointer<QWidget> OuterPreviewPanel;
TPreviewChannel PreviewChannels[2] = {TPreviewChannel(1), TPreviewChannel(2)};

TCameraSdk CameraSdk = {
    NET_DVR_Init,          NET_DVR_Cleanup,    NET_DVR_Login_V30,        NET_DVR_Logout_V30,
    NET_DVR_RealPlay_V30,  NET_DVR_StopRealPlay, NET_DVR_CaptureJPEGPicture, PlayM4_GetPort,
    PlayM4_SetStreamOpenMode, PlayM4_OpenStream, PlayM4_Play,             PlayM4_InputData,
    PlayM4_Stop,           PlayM4_CloseStream, PlayM4_FreePort,
};

namespace {

constexpr uint32_t StreamBufferPool = 1048576;

void HandlePreviewStream(TPreviewChannel &channel, uint32_t dataType, uint8_t *buffer, uint32_t size) {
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
    CameraSdk.PlayM4_Play(port, channel.PreviewPanel.data());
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

}  // namespace

void PreviewStreamCallback1(int32_t, uint32_t dataType, uint8_t *buffer, uint32_t size, void *) {
  HandlePreviewStream(PreviewChannels[0], dataType, buffer, size);
}

void PreviewStreamCallback2(int32_t, uint32_t dataType, uint8_t *buffer, uint32_t size, void *) {
  HandlePreviewStream(PreviewChannels[1], dataType, buffer, size);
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
  const QByteArray address = CameraAddress.toUtf8();
  const QByteArray user = CameraUser.toUtf8();
  const QByteArray password = CameraPassword.toUtf8();
  static constexpr TStreamCallback Callbacks[2] = {PreviewStreamCallback1, PreviewStreamCallback2};
  for (int i = 0; i < 2; ++i) {
    TPreviewChannel &channel = PreviewChannels[i];
    if (!channel.PreviewPanel)
      continue;
    channel.LoginHandle = CameraSdk.NET_DVR_Login_V30(address.constData(), CameraPort, user.constData(),
                                                      password.constData(), &channel.DeviceInfo);
    channel.ClientInfo.channel = channel.ChannelNumber;
    channel.ClientInfo.linkMode = 0;
    channel.ClientInfo.playWindow = nullptr;
    channel.ClientInfo.multicastAddress = nullptr;
    channel.PreviewHandle =
        CameraSdk.NET_DVR_RealPlay_V30(channel.LoginHandle, &channel.ClientInfo, Callbacks[i], nullptr, true);
  }
}

void StopCameraPreview() {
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
  for (QPointer<QWidget> *panel : {&PreviewChannels[1].PreviewPanel, &PreviewChannels[0].PreviewPanel, &OuterPreviewPanel}) {
    delete panel->data();
    *panel = nullptr;
  }
}

void CaptureCameraPictures(const QString &prefix) {
  TJpegParams params;
  params.pictureSize = 0;
  params.pictureQuality = 1;
  for (TPreviewChannel &channel : PreviewChannels) {
    const QByteArray path = QFile::encodeName(prefix + QString::number(channel.ChannelNumber) + QStringLiteral(".jpg"));
    if (channel.LoginHandle >= 0)
      CameraSdk.NET_DVR_CaptureJPEGPicture(channel.LoginHandle, channel.ChannelNumber, &params, path.constData());
  }
}
