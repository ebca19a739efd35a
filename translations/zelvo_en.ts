<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>zelvo::ClientWindow</name>
    <message>
        <source>连接</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>浏览</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>保存目录</source>
        <translation>Save folder</translation>
    </message>
    <message>
        <source>将文件拖进来吧</source>
        <translation>Drop files here</translation>
    </message>
    <message>
        <source>查看进度和列表</source>
        <translation>Show progress</translation>
    </message>
    <message>
        <source>收起进度和列表</source>
        <translation>Hide progress</translation>
    </message>
    <message>
        <source> 关于</source>
        <translation> About</translation>
    </message>
    <message>
        <source>未连上服务器</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>已连上服务器</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>无连接</source>
        <translation>No connection</translation>
    </message>
    <message>
        <source>请等待文件接收完毕再操作</source>
        <translation>Please wait until the file has been received</translation>
    </message>
    <message>
        <source>未连接客户端</source>
        <translation>No client connected</translation>
    </message>
    <message>
        <source>正在发送文件：&#xd;
</source>
        <translation>Sending:&#xd;
</translation>
    </message>
    <message>
        <source>正在接收文件：&#xd;
</source>
        <translation>Receiving:&#xd;
</translation>
    </message>
    <message>
        <source>进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>打开进度列表</source>
        <translation>Show progress</translation>
    </message>
    <message>
        <source>关闭进度列表</source>
        <translation>Hide progress</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>修改保存目录</source>
        <translation>Change save folder</translation>
    </message>
    <message>
        <source>服务器地址</source>
        <translation>Server address</translation>
    </message>
    <message>
        <source>请输入服务器地址</source>
        <translation>Please enter the server address</translation>
    </message>
    <message>
        <source>连接已断开，未收完的文件已丢弃：</source>
        <translation>Connection lost; unfinished file discarded: </translation>
    </message>
    <message>
        <source>Zelvo传输客户端IP:</source>
        <translation>Client IP:</translation>
    </message>
    <message>
        <source>Zelvo传输客户端:</source>
        <translation>Zelvo Transfer Client</translation>
    </message>
</context>
<context>
    <name>zelvo::ServerWindow</name>
    <message>
        <source>将文件拖进来吧</source>
        <translation>Drop files here</translation>
    </message>
    <message>
        <source>保存目录</source>
        <translation>Save folder</translation>
    </message>
    <message>
        <source>浏览</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>打开进度列表</source>
        <translation>Show progress</translation>
    </message>
    <message>
        <source>关闭进度列表</source>
        <translation>Hide progress</translation>
    </message>
    <message>
        <source>进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>无连接</source>
        <translation>No connection</translation>
    </message>
    <message>
        <source>未连接客户端</source>
        <translation>No client connected</translation>
    </message>
    <message>
        <source>修改保存目录</source>
        <translation>Change save folder</translation>
    </message>
    <message>
        <source>请等待文件接收完毕再操作</source>
        <translation>Please wait until the file has been received</translation>
    </message>
    <message>
        <source>正在发送文件：&#xd;
</source>
        <translation>Sending:&#xd;
</translation>
    </message>
    <message>
        <source>正在接收文件：&#xd;
</source>
        <translation>Receiving:&#xd;
</translation>
    </message>
    <message>
        <source>已连接 [IP：</source>
        <translation>Connected [IP: </translation>
    </message>
    <message>
        <source>端口：</source>
        <translation> Port: </translation>
    </message>
    <message>
        <source>端口%1被占用，无法等待连接</source>
        <translation>Port %1 is in use; cannot wait for connections</translation>
    </message>
    <message>
        <source>Zelvo服务端IP:</source>
        <translation>Server IP:</translation>
    </message>
    <message>
        <source>Zelvo传输服务端</source>
        <translation>Zelvo Transfer Server</translation>
    </message>
</context>
<context>
    <name>zelvo::ui::TransferSessionView</name>
    <message>
        <source>正在发送文件：&#xd;
</source>
        <translation>Sending:&#xd;
</translation>
    </message>
    <message>
        <source>正在接收文件：&#xd;
</source>
        <translation>Receiving:&#xd;
</translation>
    </message>
    <message>
        <source>进度</source>
        <translation>Progress</translation>
    </message>
</context>
<context>
    <name>zelvo::ui::Platform</name>
    <message>
        <source>信息：</source>
        <translation>Information:</translation>
    </message>
</context>
<context>
    <name>zelvo::ui::DesktopNotifier</name>
    <message>
        <source>文件已收到</source>
        <translation>Files received</translation>
    </message>
    <message>
        <source>打开保存目录</source>
        <translation>Open save folder</translation>
    </message>
    <message>
        <source>传输出错</source>
        <translation>Transfer failed</translation>
    </message>
    <message numerus="yes">
        <source>%n 个文件</source>
        <comment>notification body: how many files arrived</comment>
        <translation>
            <numerusform>%n file</numerusform>
            <numerusform>%n files</numerusform>
        </translation>
    </message>
</context>
</TS>
