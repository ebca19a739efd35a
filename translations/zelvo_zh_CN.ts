<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>zelvo::cli::SessionReporter</name>
    <message>
        <source>sent %1 (%2 bytes)</source>
        <translation>已发送 %1（%2 字节）</translation>
    </message>
    <message>
        <source>received %1 bytes: %2</source>
        <translation>已接收 %1 字节：%2</translation>
    </message>
    <message>
        <source>send queue done</source>
        <translation>发送队列已完成</translation>
    </message>
    <message>
        <source>skipped: %1</source>
        <translation>已跳过：%1</translation>
    </message>
    <message>
        <source>sending %1</source>
        <translation>正在发送 %1</translation>
    </message>
    <message>
        <source>receiving %1</source>
        <translation>正在接收 %1</translation>
    </message>
    <message>
        <source>skipped %1: %2</source>
        <translation>已跳过 %1：%2</translation>
    </message>
    <message>
        <source>problem: %1</source>
        <translation>问题：%1</translation>
    </message>
    <message>
        <source>notice: %1</source>
        <translation>提示：%1</translation>
    </message>
</context>
<context>
    <name>zelvo::cli::HeadlessRun</name>
    <message>
        <source>warning: %1</source>
        <translation>警告：%1</translation>
    </message>
    <message>
        <source>signal %1</source>
        <translation>信号 %1</translation>
    </message>
    <message>
        <source>warning: the save directory %1 is not a folder; nothing can be received</source>
        <translation>警告：保存目录 %1 不是文件夹，无法接收文件</translation>
    </message>
    <message>
        <source>stopped by %1 while receiving: the file not yet complete is discarded</source>
        <translation>接收时被 %1 停止：未收完的文件已丢弃</translation>
    </message>
    <message>
        <source>stopped by %1 before every file was sent</source>
        <translation>被 %1 停止，还有文件没有发送</translation>
    </message>
</context>
<context>
    <name>zelvo::cli::ProgressLine</name>
    <message>
        <source>send </source>
        <translation>发送 </translation>
    </message>
    <message>
        <source>recv </source>
        <translation>接收 </translation>
    </message>
    <message>
        <source>resumed </source>
        <translation>续传 </translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>剩余 %1</translation>
    </message>
    <message>
        <source>%1/%2 files</source>
        <translation>%1/%2 个文件</translation>
    </message>
</context>
<context>
    <name>zelvo::HeadlessClient</name>
    <message>
        <source>cannot use the encrypted lane: %1; nothing was sent (--no-lane sends in clear text)</source>
        <translation>无法使用加密通道：%1；未发送任何文件（--no-lane 以明文传输）</translation>
    </message>
    <message>
        <source>%1; nothing was sent</source>
        <translation>%1；未发送任何文件</translation>
    </message>
    <message>
        <source>found %1 on the local network</source>
        <translation>在局域网中找到 %1</translation>
    </message>
    <message>
        <source>saving received files in %1</source>
        <translation>收到的文件保存在 %1</translation>
    </message>
    <message>
        <source>connecting to %1</source>
        <translation>正在连接 %1</translation>
    </message>
    <message>
        <source>connected to %1</source>
        <translation>已连上 %1</translation>
    </message>
    <message>
        <source>cannot connect to %1</source>
        <translation>无法连接 %1</translation>
    </message>
    <message>
        <source>connection closed by the server</source>
        <translation>服务器关闭了连接</translation>
    </message>
    <message>
        <source>the connection closed before the end of </source>
        <translation>连接已断开，未收完的文件已丢弃：</translation>
    </message>
    <message>
        <source>the connection closed before every file was sent</source>
        <translation>连接已断开，还有文件没有发送</translation>
    </message>
    <message>
        <source>cannot connect to %1: %2</source>
        <translation>无法连接 %1：%2</translation>
    </message>
    <message>
        <source>connection refused (nobody listens on that port)</source>
        <translation>连接被拒绝（该端口没有程序在监听）</translation>
    </message>
    <message>
        <source>no such host</source>
        <translation>找不到这个主机</translation>
    </message>
    <message>
        <source>timed out</source>
        <translation>连接超时</translation>
    </message>
    <message>
        <source>network unreachable</source>
        <translation>网络不可达</translation>
    </message>
    <message>
        <source>the connect failed</source>
        <translation>连接失败</translation>
    </message>
    <message>
        <source>warning: no encrypted lane: %1</source>
        <translation>警告：没有加密通道：%1</translation>
    </message>
    <message>
        <source>warning: the server had an encrypted lane before and has none now (%1); files go in clear text: is the port after the server's blocked?</source>
        <translation>警告：此服务器以前有加密通道，现在没有（%1）；文件以明文传输：服务器的下一个端口是否被封锁？</translation>
    </message>
    <message>
        <source>connected to %1 over the encrypted lane, pairing code %2</source>
        <translation>已连上 %1，经加密通道，配对码 %2</translation>
    </message>
    <message>
        <source>the server's identity changed: recorded %1, now %2; nothing was sent. If the server was set up anew, forget its old key with: transfer-client --forget-peer %3</source>
        <translation>服务器的身份已改变：记录的是 %1，现在是 %2；没有发送任何文件。若服务器确实重新安装过，可用以下命令忘记旧密钥：transfer-client --forget-peer %3</translation>
    </message>
    <message>
        <source>cannot forget the key of %1: %2</source>
        <translation>无法忘记 %1 的密钥：%2</translation>
    </message>
    <message>
        <source>no key was recorded for %1</source>
        <translation>没有记录 %1 的密钥</translation>
    </message>
    <message>
        <source>forgot the key recorded for %1; the next lane to it records its key anew</source>
        <translation>已忘记 %1 的密钥；下次建立加密通道时重新记录</translation>
    </message>
</context>
<context>
    <name>zelvo::HeadlessServer</name>
    <message>
        <source>announced on the local network as %1</source>
        <translation>已在局域网中公布为 %1</translation>
    </message>
    <message>
        <source>the client left before the end of </source>
        <translation>客户端已离开，未收完的文件已丢弃：</translation>
    </message>
    <message>
        <source>cannot listen on port %1: %2</source>
        <translation>无法监听端口 %1：%2</translation>
    </message>
    <message>
        <source>listening on port %1</source>
        <translation>正在监听端口 %1</translation>
    </message>
    <message>
        <source>saving received files in %1</source>
        <translation>收到的文件保存在 %1</translation>
    </message>
    <message>
        <source>client entered: %1</source>
        <translation>客户端已连入：%1</translation>
    </message>
    <message>
        <source>client left: %1</source>
        <translation>客户端已离开：%1</translation>
    </message>
    <message>
        <source>client %1: encrypted lane, pairing code %2</source>
        <translation>客户端 %1：加密通道，配对码 %2</translation>
    </message>
    <message>
        <source>client %1 closed: no encrypted lane within 3 s (--lane-only)</source>
        <translation>已关闭客户端 %1：3 秒内没有加密通道（--lane-only）</translation>
    </message>
    <message>
        <source>encrypted lane on port %1</source>
        <translation>加密通道在端口 %1</translation>
    </message>
    <message>
        <source>cannot start the encrypted lane (--lane-only): %1</source>
        <translation>无法启动加密通道（--lane-only）：%1</translation>
    </message>
    <message>
        <source>warning: no encrypted lane, files go in clear text: %1</source>
        <translation>警告：没有加密通道，文件以明文传输：%1</translation>
    </message>
</context>
<context>
    <name>zelvo::cli::ServerListing</name>
    <message>
        <source>service discovery is unavailable: no Avahi daemon answers on the system bus</source>
        <translation>服务发现不可用：系统总线上没有应答的 Avahi 守护进程</translation>
    </message>
</context>
</TS>
